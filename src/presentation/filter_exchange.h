#pragma once
// Reading a filter file chosen for import, and the texts of the alerts that tell the user an
// import or export failed. A file that is not a filter library changes nothing.

#include "model/filter_list.h"

#include <optional>
#include <string>
#include <string_view>

namespace driftwell::presentation {

inline constexpr std::string_view kImportFailureMessage = "The filters could not be imported.";
inline constexpr std::string_view kExportFailureMessage = "The filters could not be exported.";

struct FilterImportReading {
    // The filters of the file (possibly none); none when it is no filter library.
    std::optional<model::FilterList> filters;
    // Why not, as a sentence for the alert.
    std::string failureText;
};

// Reads path as a filter file: unreadable files (missing, a directory, no permission) and texts
// that are not a filter library (not JSON, not an object, no "filters" array) give no filters.
FilterImportReading readFilterImport(const std::string& path);

// The alert's sentence for a failed export write.
std::string exportFailureText(std::string_view error);

} // namespace driftwell::presentation
