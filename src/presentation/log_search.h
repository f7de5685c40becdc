#pragma once
// Text search over the displayed rows: case-insensitive matching, Next and Previous with
// wrap-around, and the match count shown beside the arrows.

#include "model/log_entry.h"
#include "model/unicode_needle.h"
#include "presentation/displayed_entries.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace driftwell::presentation {

// Matches a record when the text occurs, ignoring case, in its message, tag, app, pid or tid.
class SearchMatcher {
public:
    explicit SearchMatcher(std::string_view text);

    bool empty() const { return lowered_.text().empty(); }
    // An empty text matches nothing.
    bool matches(const model::LogEntry& entry) const;

private:
    model::UnicodeNeedle lowered_;
};

// What a search step asks of the view: select and reveal selectRow when it is not -1, and show
// status in the label.
struct SearchStep {
    std::int64_t selectRow = -1;
    std::string status;
};

inline constexpr std::string_view kSearchNoMatches = "No matches";

// The search field's state: the text and the row of the current match (-1 for none). The row
// is a plain position and is not moved when the rows change.
class LogSearch {
public:
    using Rows = EntryRows;

    const std::string& searchText() const { return text_; }
    std::int64_t searchCurrentIndex() const { return currentIndex_; }
    bool entryMatchesSearch(const model::LogEntry& entry) const { return matcher_.matches(entry); }

    // A new field text: forgets the current match and, unless the text is empty, steps to the
    // first match from the top.
    SearchStep setText(std::string_view text, Rows rows);
    SearchStep next(Rows rows);
    SearchStep previous(Rows rows);
    // "" without text or current match, else "<ordinal> of <total>".
    std::string statusText(Rows rows) const;

private:
    SearchStep step(Rows rows, bool forward);

    std::string text_;
    SearchMatcher matcher_{""};
    std::int64_t currentIndex_ = -1;
};

} // namespace driftwell::presentation
