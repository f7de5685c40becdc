// The compiled quick filter against the rule-by-rule evaluation of the expression language, on
// a record and an expression both taken from the input (split at the first line feed).

#include "base/utf8.h"
#include "model/log_entry.h"
#include "model/quick_filter.h"
#include "model/quick_filter_rules.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace driftwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = base::dropInvalidUtf8({reinterpret_cast<const char*>(data), size});
    const std::size_t cut = text.find('\n');
    const std::string expression = text.substr(0, cut);
    std::string line = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    std::erase(line, '\n');
    if (line.empty()) {
        line = "x"; // an empty line gives no record
    }
    const model::LogEntryPtr entry = model::LogEntry::entryFromLogcatLine(line);
    const model::QuickFilter filter(expression);
    if (filter.matches(*entry) != model::evaluateGlobalFilter(expression, *entry)) {
        std::abort();
    }
    if (filter.matchesEverything() && !filter.matches(*entry)) {
        std::abort();
    }
    return 0;
}
