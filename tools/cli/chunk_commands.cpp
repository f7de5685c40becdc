#include "chunk_commands.h"

#include "base/utf8.h"
#include "model/filter_text.h"
#include "model/line_record.h"
#include "model/log_entry.h"
#include "model/logcat_line_parser.h"
#include "output_buffer.h"
#include "store/log_line_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace driftwell::cli {

namespace {

using model::FilterChain;
using model::LineFields;
using model::LogEntry;
using store::LogLineReader;

constexpr std::size_t kNone = std::string_view::npos;

// End of the line that starts at start: the position of its line feed, or the end of text.
std::size_t lineEnd(std::string_view text, std::size_t start) {
    const void* lf = std::memchr(text.data() + start, '\n', text.size() - start);
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
}

// Calls onLine for every line of text that becomes a record.
template <typename OnLine> void forEachLine(std::string_view text, OnLine&& onLine) {
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = lineEnd(text, start);
        const std::string_view line = text.substr(start, end - start);
        if (!LogLineReader::isSkipped(line)) {
            onLine(line);
        }
        start = end + 1;
    }
}

void appendLine(std::string& out, std::string_view line) {
    out.append(line);
    out.push_back('\n');
}

// Whether the record of a line passes, asked without making the record where the test allows.
class LineTest {
public:
    explicit LineTest(const FilterChain::Predicate& passes)
        : passes_(passes), withoutRecord_(passes.readsLinesWithoutRecords()) {}

    bool operator()(std::string_view line) const {
        if (withoutRecord_) {
            return passes_(model::LineRecord(line, model::parseLogcatLine(line)));
        }
        const model::LogEntryPtr entry = LogEntry::entryFromLogcatLine(line);
        return entry && passes_(*entry);
    }

private:
    FilterChain::Predicate passes_;
    bool withoutRecord_;
};

void testedFilter(const LineTest& passes, std::string_view text, std::string& out) {
    forEachLine(text, [&](std::string_view line) {
        if (passes(line)) {
            appendLine(out, line);
        }
    });
}

void plainFilter(const FilterChain::Predicate& passes, std::string_view text, std::string& out) {
    forEachLine(text, [&](std::string_view line) {
        const model::LogEntryPtr entry = LogEntry::entryFromLogcatLine(line);
        if (entry && passes(*entry)) {
            appendLine(out, entry->rawLine());
        }
    });
}

// Every record passes: the text itself, less the lines that make no record, in long runs.
void copyRecordLines(std::string_view text, std::string& out) {
    std::size_t run = 0; // start of the lines not yet copied
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = lineEnd(text, start);
        if (LogLineReader::isSkipped(text.substr(start, end - start))) {
            out.append(text.substr(run, start - run));
            run = end + 1;
        }
        start = end + 1;
    }
    if (run < text.size()) {
        out.append(text.substr(run));
        if (text.back() != '\n') {
            out.push_back('\n');
        }
    }
}

// The level a record of line would have: its letter, or none for a line in no known form.
std::string_view levelOf(std::string_view line, const LineFields& fields) {
    return fields.form == LineFields::Form::Unrecognised ? std::string_view()
                                                         : line.substr(fields.levelStart, 1);
}

void levelFilter(const FilterChain::Predicate& passes, std::string_view text, std::string& out) {
    forEachLine(text, [&](std::string_view line) {
        if (passes.levelPasses(levelOf(line, model::parseLogcatLine(line)))) {
            appendLine(out, line);
        }
    });
}

// The level letter of a line that begins "MM-DD HH:MM:SS.mmm PID TID L" in ASCII digits and
// spaces: the one place where the line patterns can put a level, whether or not the rest of the
// line matches them (when it does not, the record has no level at all). 0 for any other start,
// which only a full parse can tell about.
char plainLevelLetter(std::string_view line) {
    std::size_t i = 0;
    auto digits = [&](std::size_t count) {
        for (std::size_t k = 0; k < count; ++k, ++i) {
            if (i >= line.size() || line[i] < '0' || line[i] > '9') {
                return false;
            }
        }
        return true;
    };
    auto number = [&] {
        const std::size_t from = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
            ++i;
        }
        return i > from;
    };
    auto literal = [&](char c) { return i < line.size() && line[i++] == c; };
    auto spaces = [&] {
        const std::size_t from = i;
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        return i > from;
    };
    const bool head = digits(2) && literal('-') && digits(2) && spaces() && digits(2) &&
                      literal(':') && digits(2) && literal(':') && digits(2) && literal('.') &&
                      digits(3) && spaces() && number() && spaces() && number() && spaces();
    if (!head || i >= line.size()) {
        return 0;
    }
    const char level = line[i];
    return std::string_view("VDIWEF").find(level) == std::string_view::npos ? 0 : level;
}

// A line whose record can pass holds one of the texts (or is not ASCII): search the whole
// chunk for them and read only the lines they are found in, and of those only the ones at a
// level that an alternative with one of the texts they hold allows.
class CandidateFilter {
public:
    CandidateFilter(const FilterChain::Predicate& passes,
                    const std::vector<model::QuickFilter::LineText>& texts)
        : passes_(passes), texts_(texts) {
        for (const model::QuickFilter::LineText& text : texts) {
            needles_.emplace_back(text.text);
        }
    }

    void run(std::string_view text, std::string& out) const {
        std::vector<std::size_t> hits(needles_.size(), 0);
        std::vector<bool> searched(needles_.size(), false);
        std::size_t nonAscii = 0;
        bool nonAsciiSearched = false;
        for (std::size_t p = 0; p < text.size();) {
            // The nearest place from p where some line may pass.
            std::size_t next = kNone;
            for (std::size_t k = 0; k < needles_.size(); ++k) {
                if (!searched[k] || (hits[k] != kNone && hits[k] < p)) {
                    const std::size_t at = needles_[k].find(text.substr(p), text);
                    hits[k] = at == kNone ? kNone : p + at;
                    searched[k] = true;
                }
                next = std::min(next, hits[k]);
            }
            if (!nonAsciiSearched || (nonAscii != kNone && nonAscii < p)) {
                const std::size_t ascii = base::asciiPrefixLength(text.substr(p));
                nonAscii = p + ascii == text.size() ? kNone : p + ascii;
                nonAsciiSearched = true;
            }
            next = std::min(next, nonAscii);
            if (next == kNone) {
                break;
            }
            const void* lf = memrchr(text.data() + p, '\n', next - p);
            const std::size_t start =
                lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : p;
            const std::size_t end = lineEnd(text, next);
            const std::string_view line = text.substr(start, end - start);
            // Every hit and the first byte outside ASCII from p on lie in this line or after it.
            if (!LogLineReader::isSkipped(line) &&
                (nonAscii < end || levelCanPass(line, hits, end)) && passes_(line)) {
                appendLine(out, line);
            }
            p = end + 1;
        }
    }

private:
    // For an ASCII line: false when every text it holds (hits before end) comes only from
    // alternatives that need another level than the line's.
    bool levelCanPass(std::string_view line, const std::vector<std::size_t>& hits,
                      std::size_t end) const {
        std::uint64_t allowed[2] = {0, 0};
        for (std::size_t k = 0; k < needles_.size(); ++k) {
            if (hits[k] < end) {
                if (!texts_[k].levelConstrained) {
                    return true;
                }
                allowed[0] |= texts_[k].levels[0];
                allowed[1] |= texts_[k].levels[1];
            }
        }
        const auto level = static_cast<unsigned char>(plainLevelLetter(line));
        return level == 0 || ((allowed[level >> 6] >> (level & 63)) & 1) != 0;
    }

    LineTest passes_;
    std::vector<model::QuickFilter::LineText> texts_;
    std::vector<model::AsciiNeedle> needles_;
};

} // namespace

ChunkCommand parseChunkCommand(bool plain) {
    if (plain) {
        return {[](std::string_view text, std::string& out) {
            forEachLine(text, [&](std::string_view line) {
                appendRecordJson(out, *LogEntry::entryFromLogcatLine(line));
            });
        }};
    }
    // A record's JSON holds its line twice (as fields and as rawLine) and some 90 bytes of keys:
    // about 2.7 times a line of usual length. One thread writes all of it, and that bounds the
    // run: four workers make the JSON faster than it is written, and more only hold more of it
    // in memory (eight took a tenth longer than four).
    return {.run =
                [](std::string_view text, std::string& out) {
                    forEachLine(text, [&](std::string_view line) {
                        appendLineJson(out, line, model::parseLogcatLine(line));
                    });
                },
            .outputPerInput = 3.0,
            .mostThreads = 4};
}

ChunkCommand filterChunkCommand(const FilterChain::Predicate& predicate, bool plain) {
    if (plain || predicate.testsMoreThanLevel()) {
        std::vector<model::QuickFilter::LineText> texts;
        const model::QuickFilter* quick = predicate.quickFilter();
        if (!plain && quick != nullptr && quick->lineTexts(texts)) {
            auto filter = std::make_shared<const CandidateFilter>(predicate, texts);
            return {[filter](std::string_view text, std::string& out) { filter->run(text, out); }};
        }
        if (plain) {
            return {[predicate](std::string_view text, std::string& out) {
                plainFilter(predicate, text, out);
            }};
        }
        return {[test = LineTest(predicate)](std::string_view text, std::string& out) {
            testedFilter(test, text, out);
        }};
    }
    if (predicate.testsLevel()) {
        return {[predicate](std::string_view text, std::string& out) {
            levelFilter(predicate, text, out);
        }};
    }
    return {[](std::string_view text, std::string& out) { copyRecordLines(text, out); }, true};
}

} // namespace driftwell::cli
