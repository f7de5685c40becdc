/*
 * Decides whether a record is shown, either directly or through a predicate made for many records.
 * entryPassesAllFilters looks up the selected and exclusion filters on each call. makePredicate
 * does so once and packs the level toggles into bit sets, leaving null what has no effect, so the
 * test can skip it. A predicate has to be made anew for changed settings to count.
 */
#include "model/filter_chain.h"

#include "model/filter_text.h"
#include "model/log_entry.h"

#include <algorithm>

namespace driftwell::model {

namespace {

// The level's first character, or "" for an empty level.
std::string_view firstCharacter(std::string_view level) {
    if (level.empty()) {
        return level;
    }
    const std::size_t length = utf8CharLength(static_cast<unsigned char>(level[0]));
    // min covers a level that ends before the length read from its lead byte is reached.
    return level.substr(0, std::min(length, level.size()));
}

// An exclusion filter hides something only when it has children.
bool hasChildren(const FilterGroup& group) {
    return std::any_of(group.children().begin(), group.children().end(),
                       [](const FilterNodePtr& child) { return child != nullptr; });
}

} // namespace

// Starting with a compiled empty expression lets the accessors dereference quickFilter_ without a
// null test.
FilterChain::FilterChain(const FilterList* filterGroups)
    : filterGroups_(filterGroups), quickFilter_(std::make_shared<const QuickFilter>()) {}

void FilterChain::setGlobalFilterText(std::string_view text) {
    // A new object, not a change in place: predicates made earlier share the old one and keep it
    // alive.
    quickFilter_ = std::make_shared<const QuickFilter>(text);
}

bool FilterChain::entryPassesAllFilters(const LogEntry& entry) const {
    const std::string_view level = entry.level();
    // A record with an empty level cannot be hidden by the toggles.
    if (!disabledLevels_.empty() && !level.empty() &&
        disabledLevels_.contains(std::string(firstCharacter(level)))) {
        return false;
    }
    static const FilterList kNoFilters;
    const FilterList& groups = filterGroups_ ? *filterGroups_ : kNoFilters;
    if (const auto selected = visibleFilterGroupAt(groups, selectedFilterIndex_)) {
        if (!selected->matchesEntry(entry)) {
            return false;
        }
    }
    if (!globalFilterText().empty() && !quickFilter_->matches(entry)) {
        return false;
    }
    const auto exclusion = exclusionFilterGroup(groups);
    if (exclusion && hasChildren(*exclusion) && exclusion->matchesEntry(entry)) {
        return false;
    }
    return true;
}

FilterChain::Predicate FilterChain::makePredicate() const {
    Predicate predicate;
    for (const std::string& level : disabledLevels_) {
        if (level.size() == 1 && static_cast<unsigned char>(level[0]) < 0x80) {
            const auto c = static_cast<unsigned char>(level[0]);
            // A set of 128 bits in two words: D is 68, so its bit is number 4 of word 1.
            predicate.disabledFirst_[c >> 6] |= std::uint64_t{1} << (c & 63);
        } else if (!level.empty() && firstCharacter(level).size() == level.size()) {
            predicate.disabledOther_.push_back(level);
        }
        // Longer texts never equal a single character, so they hide nothing.
    }
    if (filterGroups_) {
        predicate.selected_ = visibleFilterGroupAt(*filterGroups_, selectedFilterIndex_);
        auto exclusion = exclusionFilterGroup(*filterGroups_);
        // Staying null for a childless group also lets readsLinesWithoutRecords hold.
        if (exclusion && hasChildren(*exclusion)) {
            predicate.exclusion_ = std::move(exclusion);
        }
    }
    if (!quickFilter_->matchesEverything()) {
        predicate.quickFilter_ = quickFilter_;
    }
    // The quick filter's level condition is checked with the toggles, on the one read of the
    // level: every step is free of side effects, so rejecting early gives the same result.
    for (unsigned c = 0; c < 128; ++c) {
        const char level[1] = {static_cast<char>(c)};
        const bool disabled = (predicate.disabledFirst_[c >> 6] >> (c & 63)) & 1;
        if (disabled || (predicate.quickFilter_ &&
                         !predicate.quickFilter_->levelCanMatch(std::string_view(level, 1)))) {
            predicate.rejectedSingle_[c >> 6] |= std::uint64_t{1} << (c & 63);
        }
    }
    return predicate;
}

FilterChain::Predicate FilterChain::Predicate::detached() const {
    // The plain copy still shares the trees until they are replaced below. copy() reads the
    // originals, so call this while no other thread edits them.
    Predicate copy = *this;
    if (selected_) {
        copy.selected_ = selected_->copy();
    }
    if (exclusion_) {
        copy.exclusion_ = exclusion_->copy();
    }
    return copy; // the quick filter is compiled once and never changed
}

bool FilterChain::Predicate::testsLevel() const {
    // The vector has to be asked too, because a disabled non-ASCII level leaves no bit in either
    // set.
    return (rejectedSingle_[0] | rejectedSingle_[1] | disabledFirst_[0] | disabledFirst_[1]) != 0 ||
           !disabledOther_.empty();
}

bool FilterChain::Predicate::levelPasses(std::string_view level) const {
    return levelStep(level);
}

// Inline into the per-record test below.
[[gnu::always_inline]] inline bool FilterChain::Predicate::levelStep(std::string_view level) const {
    if (!level.empty()) {
        const auto c = static_cast<unsigned char>(level[0]);
        if (c < 0x80) {
            // The set for one-character levels also holds the quick filter's verdict. A longer
            // level such as Dx was not tried against that filter, so only its first character is
            // looked up, among the toggles alone.
            const std::uint64_t* rejected = level.size() == 1 ? rejectedSingle_ : disabledFirst_;
            if ((rejected[c >> 6] >> (c & 63)) & 1) {
                return false;
            }
        } else if (!disabledOther_.empty()) {
            const std::string_view first = firstCharacter(level);
            for (const std::string& disabled : disabledOther_) {
                if (disabled == first) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool FilterChain::Predicate::operator()(const LogEntry& entry) const {
    if (!levelStep(entry.level())) {
        return false;
    }
    if (selected_ && !selected_->matchesEntry(entry)) {
        return false;
    }
    // levelStep has already applied the quick filter's level condition to one-character ASCII
    // levels, so it has to stay ahead of this call.
    if (quickFilter_ && !quickFilter_->matchesAfterLevelCheck(entry)) {
        return false;
    }
    return !(exclusion_ && exclusion_->matchesEntry(entry));
}

} // namespace driftwell::model
