/*
 * Turns a path into filters or into alert text. Reading and parsing run in that order and stop at
 * the first failure; failureText stays empty on success.
 */
#include "presentation/filter_exchange.h"

#include "store/atomic_file.h"
#include "store/filter_library.h"

namespace driftwell::presentation {

namespace {

std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Ends an error text with exactly the period it lacks: "disk full" becomes "disk full.", while an
// empty text or one already ending in a period is unchanged.
std::string sentence(std::string_view text) {
    std::string result(text);
    if (!result.empty() && result.back() != '.') {
        result += '.';
    }
    return result;
}

} // namespace

FilterImportReading readFilterImport(const std::string& path) {
    FilterImportReading reading;
    std::string error;
    const std::optional<std::string> text = store::readFileContents(path, &error);
    if (!text) {
        reading.failureText = sentence(error);
        return reading;
    }
    reading.filters = store::filtersFromFileText(*text, &error);
    if (!reading.filters) {
        reading.failureText =
            "\u201C" + fileName(path) + "\u201D is not a filter library. " + sentence(error);
    }
    return reading;
}

std::string exportFailureText(std::string_view error) {
    return sentence(error);
}

} // namespace driftwell::presentation
