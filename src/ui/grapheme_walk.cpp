#include "ui/grapheme_walk.h"

namespace driftwell::ui {

bool standsAlone(char16_t c) {
    // Characters of the Other grapheme class (no Extend, SpacingMark, Prepend, Control, ZWJ,
    // regional indicator or Hangul jamo, nothing of an Indic conjunct): the rules keep none of
    // them to the next. The soft hyphen is a control.
    if (c < 0x300) {
        return c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0) && c != 0xAD;
    }
    if (c < 0x530) {
        return (c >= 0x370 && c < 0x483) || c >= 0x48A; // not the combining marks
    }
    if (c >= 0x2010 && c < 0x2C00) {
        return c < 0x2028 || (c >= 0x2030 && c < 0x205F) || (c >= 0x2070 && c < 0x20D0) ||
               c >= 0x2100;
    }
    if (c >= 0x3000 && c < 0xA000) {
        // Not the ideographic tone marks nor the kana voicing marks.
        return !(c >= 0x302A && c <= 0x302F) && c != 0x3099 && c != 0x309A;
    }
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c < 0xFB00) ||
           (c >= 0xFF01 && c <= 0xFF9D);
}

qsizetype GraphemeWalk::toNextBoundary() {
    const qsizetype size = text_.size();
    if (at_ >= size) {
        return -1;
    }
    if (standsAlone(text_[at_].unicode()) &&
        (at_ + 1 == size || standsAlone(text_[at_ + 1].unicode()))) {
        return ++at_;
    }
    if (!finder_) {
        finder_.emplace(QTextBoundaryFinder::Grapheme, text_.data(), size);
    }
    finder_->setPosition(at_);
    at_ = finder_->toNextBoundary();
    return at_;
}

} // namespace driftwell::ui
