/*
 * Finds matches by walking the displayed rows from the current one, wrapping at either end.
 * setText resets the position and then goes through next; next and previous both rely on step,
 * which remembers the row found and has statusText count the matches in a further full walk. The
 * rows are passed in on every call and not kept, so currentIndex_ can be out of date after the
 * list changes.
 */
#include "presentation/log_search.h"

#include "base/text_case.h"

namespace driftwell::presentation {

SearchMatcher::SearchMatcher(std::string_view text) : lowered_(base::toLowerText(text)) {}

bool SearchMatcher::matches(const model::LogEntry& entry) const {
    if (empty()) {
        return false;
    }
    return lowered_.foundIn(entry.message()) || lowered_.foundIn(entry.tag()) ||
           lowered_.foundIn(entry.app()) || lowered_.foundIn(entry.pid()) ||
           lowered_.foundIn(entry.tid());
}

SearchStep LogSearch::setText(std::string_view text, Rows rows) {
    text_ = std::string(text);
    matcher_ = SearchMatcher(text_);
    // With -1 the forward step below starts at row 0.
    currentIndex_ = -1;
    if (text_.empty()) {
        return {};
    }
    return next(rows);
}

SearchStep LogSearch::next(Rows rows) {
    return step(rows, true);
}

SearchStep LogSearch::previous(Rows rows) {
    return step(rows, false);
}

SearchStep LogSearch::step(Rows rows, bool forward) {
    if (text_.empty()) {
        return {};
    }
    const auto n = static_cast<std::int64_t>(rows.size());
    // Returning here also keeps n = 0 away from the modulo below.
    if (n == 0) {
        return {-1, std::string(kSearchNoMatches)};
    }
    // The current match is tested last, so a single match is found again.
    std::int64_t row = 0;
    if (forward) {
        row = currentIndex_ + 1 < n ? currentIndex_ + 1 : 0;
        row = row < 0 ? 0 : row;
    } else {
        // Both row 0 and no match start from n, hence at the last row. The modulo brings an
        // outdated index back into range: index 12 with 5 rows gives 11 % 5, row 1.
        const std::int64_t b = currentIndex_ >= 1 ? currentIndex_ : n;
        row = ((b - 1) % n + n) % n;
    }
    for (std::int64_t tested = 0; tested < n; ++tested) {
        const auto& entry = rows[static_cast<std::size_t>(row)];
        if (entry && matcher_.matches(*entry)) {
            currentIndex_ = row;
            return {row, statusText(rows)};
        }
        row = forward ? (row + 1 == n ? 0 : row + 1) : (row == 0 ? n - 1 : row - 1);
    }
    currentIndex_ = -1;
    return {-1, std::string(kSearchNoMatches)};
}

std::string LogSearch::statusText(Rows rows) const {
    if (text_.empty() || currentIndex_ < 0) {
        return {};
    }
    long total = 0;
    long ordinal = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r] && matcher_.matches(*rows[r])) {
            ++total;
            // The ordinal is the number of matches up to the current row: matches at rows 2, 5 and
            // 9 with row 5 current give "2 of 3".
            if (static_cast<std::int64_t>(r) <= currentIndex_) {
                ordinal = total;
            }
        }
    }
    return std::to_string(ordinal) + " of " + std::to_string(total);
}

} // namespace driftwell::presentation
