/*
 * Carries dragged filter rows as text and turns a drop into a move within the stored groups.
 * encodeFilterDrag and decodeFilterDrag are the two ends of the text form; resolveFilterDrop then
 * maps row and gap through visible indices to positions in groups, and applyFilterDropMove carries
 * the result out. Main list rows are one above the visible index because of the "All" row, while
 * manager rows are the visible index itself.
 */
#include "presentation/filter_drag.h"

#include "presentation/filter_library_edits.h"

#include <algorithm>
#include <charconv>

namespace driftwell::presentation {

namespace {

constexpr std::string_view kMainWord = "main";
constexpr std::string_view kManagerWord = "manager";
// Both lists select one row at a time; a few more are accepted, a flood is not.
constexpr std::size_t kMostRows = 1024;

// The visible position that a row of a list shows; -1 for the main list's "All" row.
std::int64_t visibleIndexOfRow(FilterListKind list, std::int64_t row) {
    return list == FilterListKind::Main ? row - 1 : row;
}

// The position in groups of the visible filter at visibleIndex, or groups.size() when there
// is none.
std::int64_t positionOfVisibleOrEnd(const model::FilterList& groups, std::int64_t visibleIndex) {
    const auto filter = model::visibleFilterGroupAt(groups, visibleIndex);
    const std::int64_t position = positionOf(groups, filter.get());
    return position >= 0 ? position : static_cast<std::int64_t>(groups.size());
}

} // namespace

// Rows 2 and 5 of the main list become "main 2 5". Without rows only the list's word is written,
// which decodeFilterDrag turns down.
std::string encodeFilterDrag(const FilterDrag& drag) {
    std::string text(drag.source == FilterListKind::Main ? kMainWord : kManagerWord);
    for (const std::int64_t row : drag.rows) {
        text += ' ';
        text += std::to_string(row);
    }
    return text;
}

std::optional<FilterDrag> decodeFilterDrag(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last word has no space after it: find gives npos, which min cuts to the text's size.
        // Repeated spaces give empty words, which are skipped.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
        // The extra one is the list's word. Checking inside the loop ends an overlong text early
        // instead of splitting all of it.
        if (words.size() > kMostRows + 1) {
            return std::nullopt;
        }
    }
    if (words.size() < 2) {
        return std::nullopt;
    }
    FilterDrag drag;
    if (words[0] == kMainWord) {
        drag.source = FilterListKind::Main;
    } else if (words[0] == kManagerWord) {
        drag.source = FilterListKind::Manager;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::int64_t row = 0;
        const auto [end, error] =
            std::from_chars(words[i].data(), words[i].data() + words[i].size(), row);
        // from_chars stops at the first character that is not part of the number, so "3x" parses
        // without an error and only the end check rejects it. Negative rows do pass here;
        // resolveFilterDrop refuses them.
        if (error != std::errc() || end != words[i].data() + words[i].size()) {
            return std::nullopt;
        }
        drag.rows.push_back(row);
    }
    return drag;
}

bool canStartFilterDrag(FilterListKind list, const std::vector<std::int64_t>& rows) {
    if (rows.empty()) {
        return false;
    }
    return list == FilterListKind::Manager || std::ranges::find(rows, 0) == rows.end();
}

bool filterDropAllowed(FilterListKind target, std::int64_t gap, std::int64_t rowCount,
                       bool ontoRow) {
    if (ontoRow || gap < 0 || gap > rowCount) {
        return false;
    }
    // Gap n lies above row n, so gap 0 of the main list would be above its "All" row.
    return target == FilterListKind::Manager || gap >= 1;
}

std::optional<FilterDropMove> resolveFilterDrop(const model::FilterList& groups,
                                                const FilterDrag& drag, FilterListKind target,
                                                std::int64_t gap) {
    if (drag.rows.empty() || gap < 0) {
        return std::nullopt;
    }
    // Of several dragged rows only the topmost one moves.
    const std::int64_t row = *std::ranges::min_element(drag.rows);
    const std::int64_t visibleCount = visibleFilterCount(groups);
    const std::int64_t sourceVisible = visibleIndexOfRow(drag.source, row);
    if (sourceVisible < 0 || sourceVisible >= visibleCount) {
        return std::nullopt;
    }
    FilterDropMove move;
    move.filter = model::visibleFilterGroupAt(groups, sourceVisible);
    move.from = positionOf(groups, move.filter.get());
    if (move.from < 0) {
        return std::nullopt;
    }

    // g is the gap in groups counted before the filter is taken out, hidden filters included; it
    // stays at the end unless a visible filter lies below the gap.
    const auto size = static_cast<std::int64_t>(groups.size());
    std::int64_t g = size;
    if (target == FilterListKind::Main) {
        // Row d shows the visible filter d-1; the gap below the last row lands at the end.
        if (gap >= 1 && gap <= visibleCount) {
            g = positionOfVisibleOrEnd(groups, gap - 1);
        }
    } else if (gap < visibleCount) {
        g = positionOfVisibleOrEnd(groups, gap);
    }
    // Taking the filter out shifts everything after it down by one. With A, B, C, D all visible,
    // dropping A at the manager's gap 2 gives g = 2, then 1, and the order B, A, C, D. The gaps
    // directly above and below a filter both leave it in place.
    if (move.from < g) {
        --g;
    }
    move.to = std::min(g, size - 1);
    return move;
}

void applyFilterDropMove(model::FilterList& groups, const FilterDropMove& move) {
    const auto size = static_cast<std::int64_t>(groups.size());
    // The list may have changed since the move was resolved, so the filter must still be at from;
    // otherwise nothing is touched.
    if (move.from < 0 || move.from >= size ||
        groups[static_cast<std::size_t>(move.from)] != move.filter) {
        return;
    }
    auto filter = groups[static_cast<std::size_t>(move.from)];
    groups.erase(groups.begin() + move.from);
    // After the erase the list holds size - 1 filters, so size - 1 is its end and still a valid
    // place to insert.
    const std::int64_t to = std::clamp<std::int64_t>(move.to, 0, size - 1);
    groups.insert(groups.begin() + to, std::move(filter));
}

} // namespace driftwell::presentation
