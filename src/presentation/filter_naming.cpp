/*
 * Builds display names and titles from filter names, using a placeholder for an empty one.
 */
#include "presentation/filter_naming.h"

#include <unordered_set>

namespace driftwell::presentation {

std::string duplicateFilterName(const model::FilterList& groups, std::string_view sourceName) {
    std::unordered_set<std::string_view> taken;
    for (const auto& group : groups) {
        if (group) {
            taken.insert(group->name());
        }
    }
    // With "A Copied" and "A Copied 2" taken, a copy of "A" becomes "A Copied 3". The suffix is
    // added to the full source name, so copying "A Copied" starts from "A Copied Copied".
    std::string base(sourceName);
    base += " Copied";
    if (!taken.contains(base)) {
        return base;
    }
    // At most taken.size() numbers can be in use, so this ends.
    for (std::size_t number = 2;; ++number) {
        std::string candidate = base + " " + std::to_string(number);
        if (!taken.contains(candidate)) {
            return candidate;
        }
    }
}

std::string managerRowTitle(std::string_view name) {
    return name.empty() ? std::string("(unnamed)") : std::string(name);
}

std::string copyFromItemTitle(std::string_view name, std::int64_t oneBasedPosition) {
    if (!name.empty()) {
        return std::string(name);
    }
    return "(unnamed #" + std::to_string(oneBasedPosition) + ")";
}

} // namespace driftwell::presentation
