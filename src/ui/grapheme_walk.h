#pragma once
// Walks the grapheme boundaries of a string as QTextBoundaryFinder finds them. Between two
// characters that are always graphemes of their own (most of Latin, Greek, Cyrillic, CJK, kana,
// Hangul syllables and symbols) there is always a boundary, told without the finder; it is
// made, over the whole string, only for text beside any other character.

#include <QStringView>
#include <QTextBoundaryFinder>

#include <optional>

namespace driftwell::ui {

// Whether c is a character that no rule joins to a neighbour that is one too: of the Other
// grapheme class (no Extend, SpacingMark, Prepend, Control, ZWJ, regional indicator or Hangul
// jamo, nothing of an Indic conjunct). The soft hyphen is a control.
inline bool standsAlone(char16_t c) {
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

class GraphemeWalk {
public:
    // text must outlive the walk.
    explicit GraphemeWalk(QStringView text) : text_(text) {}

    // The next boundary after the position, which moves there; -1 at the end of the text.
    qsizetype toNextBoundary() {
        const qsizetype size = text_.size();
        if (at_ < size && standsAlone(text_[at_].unicode()) &&
            (at_ + 1 == size || standsAlone(text_[at_ + 1].unicode()))) {
            return ++at_;
        }
        return nextFromFinder();
    }
    // at must be a boundary.
    void setPosition(qsizetype at) { at_ = at; }

private:
    qsizetype nextFromFinder();

    QStringView text_;
    qsizetype at_ = 0;
    std::optional<QTextBoundaryFinder> finder_;
};

} // namespace driftwell::ui
