/*
 * Finds boundaries that the inline test cannot tell, with a finder made once on first need.
 */
#include "ui/grapheme_walk.h"

namespace driftwell::ui {

qsizetype GraphemeWalk::nextFromFinder() {
    const qsizetype size = text_.size();
    if (at_ >= size) {
        return -1;
    }
    if (!finder_) {
        finder_.emplace(QTextBoundaryFinder::Grapheme, text_.data(), size);
    }
    // Inline steps move at_ alone, so the finder must be repositioned first.
    finder_->setPosition(at_);
    at_ = finder_->toNextBoundary();
    return at_;
}

} // namespace driftwell::ui
