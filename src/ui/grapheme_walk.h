#pragma once
// Walks the grapheme boundaries of a string as QTextBoundaryFinder finds them. Between two
// characters that are always graphemes of their own (most of Latin, Greek, Cyrillic, CJK, kana,
// Hangul syllables and symbols) there is always a boundary, told without the finder; it is
// made, over the whole string, only for text beside any other character.

#include <QStringView>
#include <QTextBoundaryFinder>

#include <optional>

namespace driftwell::ui {

// Whether unit is a character that no rule joins to a neighbour that is one too.
bool standsAlone(char16_t unit);

class GraphemeWalk {
public:
    // text must outlive the walk.
    explicit GraphemeWalk(QStringView text) : text_(text) {}

    // The next boundary after the position, which moves there; -1 at the end of the text.
    qsizetype toNextBoundary();
    // at must be a boundary.
    void setPosition(qsizetype at) { at_ = at; }

private:
    QStringView text_;
    qsizetype at_ = 0;
    std::optional<QTextBoundaryFinder> finder_;
};

} // namespace driftwell::ui
