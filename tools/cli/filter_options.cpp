/*
 * Turns the command-line filter options into a configured filter chain: it loads the library,
 * hands the chain a pointer to it, then applies the selection, hidden levels and expression. The
 * caller owns the library and must keep it alive while the chain uses it.
 */
#include "filter_options.h"

#include "store/filter_library.h"

#include <set>
#include <utility>

namespace driftwell::cli {

bool buildFilterChain(const FilterOptions& options, model::FilterList& library,
                      model::FilterChain& chain, std::string* error) {
    library.clear();
    if (options.libraryPath) {
        std::string reason;
        auto filters = store::readFilterFile(*options.libraryPath, &reason);
        if (!filters) {
            *error = "cannot read the filter library " + *options.libraryPath +
                     (reason.empty() ? std::string() : ": " + reason);
            return false;
        }
        library = std::move(*filters);
    }
    chain.setFilterGroups(&library);
    if (options.selectName) {
        const model::FilterList visible = model::visibleFilterGroups(library);
        // The index counts positions in the visible list, not in library. The first of several
        // equal names wins, and -1 means none matched.
        std::int64_t index = -1;
        for (std::size_t k = 0; k < visible.size(); ++k) {
            if (visible[k]->name() == *options.selectName) {
                index = static_cast<std::int64_t>(k);
                break;
            }
        }
        if (index < 0) {
            *error = "no filter named \"" + *options.selectName + "\" in the library";
            return false;
        }
        chain.setSelectedFilterIndex(index);
    }
    if (options.hidden) {
        std::set<std::string> levels;
        // "DVD" becomes the set {"D", "V"}; letters are not checked against known levels.
        for (char c : *options.hidden) {
            levels.insert(std::string(1, c));
        }
        chain.setDisabledLevels(std::move(levels));
    }
    chain.setGlobalFilterText(options.expression);
    return true;
}

} // namespace driftwell::cli
