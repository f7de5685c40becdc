/*
 * Generates log text and turns it into a list of records in one call, feeding the whole text to a
 * line reader whose callback parses each line it delivers.
 */
#pragma once
// The synthetic threadtime corpus parsed into records, as the record store receives them.

#include "log_corpus.h"
#include "model/log_entry.h"
#include "store/log_line_reader.h"

#include <string>
#include <string_view>
#include <vector>

namespace driftwell::bench {

inline std::vector<model::LogEntryPtr> parseCorpus(std::size_t lines, unsigned seed,
                                                   LogContent content = LogContent::Ascii) {
    const std::string text = makeThreadtimeCorpus(lines, seed, content);
    std::vector<model::LogEntryPtr> records;
    // Leaves room for the section line added every 50,000 lines: 1,000,000 lines reserve
    // 1,000,021.
    records.reserve(lines + lines / 50'000 + 1);
    store::LogLineReader reader;
    auto keep = [&](std::string_view line) {
        records.push_back(model::LogEntry::entryFromLogcatLine(line));
    };
    reader.feed(text, keep);
    reader.finish(keep);
    return records;
}

} // namespace driftwell::bench
