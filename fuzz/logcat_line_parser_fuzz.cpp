// The hand-written logcat line parser against the two regular expressions of the record format
// (ICU): every field of every line must agree.

#include "base/utf8.h"
#include "model/log_entry.h"
#include "support/icu_reference_parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace driftwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static support::IcuReferenceParser reference;
    // Lines reach the parser split at line feeds and as valid UTF-8.
    std::string line = base::dropInvalidUtf8({reinterpret_cast<const char*>(data), size});
    std::erase(line, '\n');
    const model::LogEntryPtr entry = model::LogEntry::entryFromLogcatLine(line);
    if (!entry) {
        if (!line.empty()) {
            std::abort(); // only an empty line gives no record
        }
        return 0;
    }
    if (entry->rawLine() != line) {
        std::abort();
    }
    const auto want = reference.parse(line);
    if (!want) {
        if (!entry->timestamp().empty() || !entry->level().empty() || entry->message() != line) {
            std::abort();
        }
        return 0;
    }
    if (entry->timestamp() != want->timestamp || entry->pid() != want->pid ||
        entry->tid() != want->tid || entry->level() != want->level || entry->tag() != want->tag ||
        entry->app() != want->app || entry->message() != want->message ||
        entry->hasBracketedApp() != want->bracketed) {
        std::abort();
    }
    return 0;
}
