// filters.json: whatever parses must write, re-read and merge stably; nothing may crash.

#include "store/filter_library.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace driftwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<model::FilterList> parsed = store::filtersFromFileText(text);
    if (!parsed) {
        return 0;
    }
    const std::string written = store::filterFileText(*parsed);
    std::optional<model::FilterList> reread = store::filtersFromFileText(written);
    if (!reread || store::filterFileText(*reread) != written) {
        std::abort(); // the round trip must be stable
    }
    // Through a real file, as the library saves and loads it.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("driftwell-fuzz-" + std::to_string(::getpid()) +
                                                   ".json"))
            .string();
    if (!store::writeFilterFile(path, *reread)) {
        std::abort();
    }
    const std::optional<model::FilterList> loaded = store::readFilterFile(path);
    if (!loaded || store::filterFileText(*loaded) != written) {
        std::abort();
    }
    // Importing into itself: replace keeps the list, merge adds every imported filter.
    model::FilterList replaced = *parsed;
    store::applyFilterImport(replaced, *reread, store::ImportChoice::Replace);
    if (store::filterFileText(replaced) != written) {
        std::abort();
    }
    model::FilterList merged = *parsed;
    store::applyFilterImport(merged, *reread, store::ImportChoice::Merge);
    if (!store::filtersFromFileText(store::filterFileText(merged))) {
        std::abort();
    }
    return 0;
}
