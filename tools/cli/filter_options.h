#pragma once
// The filter options shared by the filter and stream commands: a library file, a selected
// filter, hidden levels and the quick filter expression, built into one filter chain.

#include "model/filter_chain.h"
#include "model/filter_list.h"

#include <optional>
#include <string>

namespace driftwell::cli {

struct FilterOptions {
    std::optional<std::string> libraryPath; // --library
    std::optional<std::string> selectName;  // --select
    std::optional<std::string> hidden;      // --hide: level letters
    std::string expression;                 // the quick filter; empty lets everything through
};

// Loads the library into library and points chain at it. False with a one-line message when the
// library cannot be read or holds no visible filter of the selected name.
bool buildFilterChain(const FilterOptions& options, model::FilterList& library,
                      model::FilterChain& chain, std::string* error);

} // namespace driftwell::cli
