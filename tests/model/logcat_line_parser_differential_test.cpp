// The hand-written parser against the two line patterns compiled verbatim with ICU, on
// generated lines: valid lines, near-misses of every part of the grammar, random bytes, all
// kinds of white space and line terminators, non-ASCII digits, brackets and colons in tags and
// messages, and very long lines.

#include "base/utf8.h"
#include "model/log_entry.h"
#include "support/icu_reference_parser.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace driftwell::model {
namespace {

using Rng = std::mt19937_64;

// Separators are strings because many take several bytes in UTF-8. The zero-width space is not
// white space, so a run that draws it gives a near-miss.
const std::vector<std::string> kSpaces = {" ",
                                          "  ",
                                          "\t",
                                          "\xC2\xA0" /*NBSP*/,
                                          "\xE3\x80\x80" /*ideographic*/,
                                          "\x0B" /*VT*/,
                                          "\x0C" /*FF*/,
                                          "\xC2\x85" /*NEL*/,
                                          "\xE2\x80\xA8" /*LS*/,
                                          "\xE2\x80\xA9" /*PS*/,
                                          "\r",
                                          "\xE2\x80\x83" /*em space*/,
                                          "\xE1\x9A\x80" /*ogham*/,
                                          "\xE2\x80\x8B" /*ZWSP: not space*/,
                                          "\xE2\x81\x9F" /*MMSP*/,
                                          " \r",
                                          "\r\n",
                                          "\n"};
// Superscript two is not a decimal digit in Unicode, unlike the other entries, so a parser that
// takes every digit-like character shows up.
const std::vector<std::string> kDigits = {"0",
                                          "1",
                                          "5",
                                          "9",
                                          "\xD9\xA3" /*Arabic-Indic 3*/,
                                          "\xE0\xA5\xA6" /*Devanagari 0*/,
                                          "\xEF\xBC\x91" /*fullwidth 1*/,
                                          "\xF0\x9D\x9F\x8E" /*math bold 0*/,
                                          "\xC2\xB2" /*superscript 2*/};
const std::vector<std::string> kSpecial = {":",        "[",
                                           "]",        " ",
                                           "  ",       ": ",
                                           " [",       "] ",
                                           "]:",       "]: ",
                                           "-",        ".",
                                           "a",        "Z",
                                           "\xC3\xA9", "\xF0\x9F\x98\x80",
                                           "V",        "D",
                                           "I",        "W",
                                           "E",        "F",
                                           "d",        "e",
                                           "(",        ")",
                                           "|",        "\t",
                                           "\xC2\xA0", "\xE2\x80\xA8",
                                           "\r",       "\x0B",
                                           "\xC2\x85", "\xE3\x80\x80",
                                           "\0",       "1",
                                           "\xD9\xA3"};
// Serves for tags and for bracketed app names. A tag such as a:b: c holds its own colon and blank,
// so the parser, not the generator, decides where the tag ends.
const std::vector<std::string> kTags = {
    "MyTag", "ActivityManager", "chatty",       "a",      "My Tag", "Tag:x", "Tag[1]", "[x]",
    "T]",    "caf\xC3\xA9",     "\xE6\x97\xA5", "a:b: c", ":",      "::",    "Tag ",   " "};
const std::vector<std::string> kMessages = {"hello world",
                                            "",
                                            "a: b",
                                            "[main]: started",
                                            "x]: y",
                                            "Start proc 123:com.example/u0a1",
                                            "\xE2\x9C\x93 ok",
                                            " leading",
                                            "trailing ",
                                            "a\tb",
                                            "]",
                                            ":",
                                            "[",
                                            "[a] : b"};

// The vector must not be empty, or size() - 1 wraps round to the largest value. The result refers
// into the vector and lives only as long as it does.
template <typename T> const T& pick(Rng& rng, const std::vector<T>& v) {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
}
// Gives 0 to n - 1, so n must be at least 1. Used as a condition, roll(rng, k) is false once in k
// draws on average.
int roll(Rng& rng, int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
}

std::string digitString(Rng& rng, int count, bool asciiOnly) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        // The || binds tighter than ?:, so a digit comes from kDigits only when asciiOnly is false
        // and the roll gives 0, one time in ten. The count is of characters, not bytes: an entry
        // of kDigits takes up to four.
        s += asciiOnly || roll(rng, 10) ? std::string(1, static_cast<char>('0' + roll(rng, 10)))
                                        : pick(rng, kDigits);
    }
    return s;
}

std::string spaceRun(Rng& rng) {
    // Three runs in four are one to three plain blanks. The rest join one to three entries of
    // kSpaces, which can put a line terminator between two fields.
    if (roll(rng, 4)) {
        return std::string(1 + static_cast<std::size_t>(roll(rng, 3)), ' ');
    }
    std::string s;
    for (int i = 0, n = 1 + roll(rng, 3); i < n; ++i) {
        s += pick(rng, kSpaces);
    }
    return s;
}

// A line in one of the two forms, with varied separators and contents.
std::string validLine(Rng& rng) {
    // Two lines in three keep to ASCII digits. The others may draw a superscript two, and a
    // separator may hold a zero-width space, so a line from here can still fail to match; the
    // reference decides what to expect.
    const bool ascii = roll(rng, 3) != 0;
    std::string line = digitString(rng, 2, ascii) + "-" + digitString(rng, 2, ascii) +
                       (roll(rng, 5) ? " " : spaceRun(rng)) + digitString(rng, 2, ascii) + ":" +
                       digitString(rng, 2, ascii) + ":" + digitString(rng, 2, ascii) + "." +
                       digitString(rng, 3, ascii);
    line += spaceRun(rng) + digitString(rng, 1 + roll(rng, 5), ascii);
    line += spaceRun(rng) + digitString(rng, 1 + roll(rng, 5), ascii);
    line += spaceRun(rng) + std::string(1, "VDIWEF"[roll(rng, 6)]) + spaceRun(rng);
    line += pick(rng, kTags);
    if (roll(rng, 3) == 0) {
        line += std::string(static_cast<std::size_t>(roll(rng, 4)), ' ');
    }
    if (roll(rng, 3) == 0) {
        line += spaceRun(rng) + "[" + pick(rng, kTags) + "]";
    }
    line += roll(rng, 4) ? ":" : std::string(static_cast<std::size_t>(roll(rng, 3)), ' ') + ":";
    line += roll(rng, 6) ? " " : spaceRun(rng);
    line += pick(rng, kMessages);
    // One line in eight ends in extra white space, such as a carriage return or a line separator,
    // which tries the end-of-line rules.
    if (roll(rng, 8) == 0) {
        line += pick(rng, kSpaces);
    }
    return line;
}

// Deletes, inserts or replaces a few characters (at code point boundaries).
std::string mutate(Rng& rng, std::string line) {
    // An emptied line ends the loop early, since size() - 1 would wrap round for it.
    for (int edits = 1 + roll(rng, 3); edits > 0 && !line.empty(); --edits) {
        std::size_t pos = std::uniform_int_distribution<std::size_t>(0, line.size() - 1)(rng);
        // Bytes of the form 10xxxxxx continue a code point. Stepping back over them finds its
        // first byte, and the next loop counts the rest: with pos on the A9 of C3 A9, pos moves to
        // the C3 and len becomes 2. Only whole code points are edited, so valid UTF-8 stays valid.
        while (pos > 0 && (static_cast<unsigned char>(line[pos]) & 0xC0) == 0x80) {
            --pos;
        }
        std::size_t len = 1;
        while (pos + len < line.size() &&
               (static_cast<unsigned char>(line[pos + len]) & 0xC0) == 0x80) {
            ++len;
        }
        switch (roll(rng, 3)) {
        case 0:
            line.erase(pos, len);
            break;
        case 1:
            line.insert(pos, pick(rng, kSpecial));
            break;
        default:
            line.replace(pos, len, pick(rng, roll(rng, 2) ? kSpecial : kSpaces));
            break;
        }
    }
    return line;
}

std::string randomText(Rng& rng) {
    std::string bytes;
    const int n = 1 + roll(rng, 80);
    for (int i = 0; i < n; ++i) {
        bytes +=
            roll(rng, 3) ? pick(rng, kSpecial) : std::string(1, static_cast<char>(roll(rng, 256)));
    }
    // Single random bytes seldom form valid UTF-8, so the text is filtered before either parser
    // sees it. Should nothing remain, compare has a case for the empty line.
    return base::dropInvalidUtf8(bytes);
}

// Makes failure messages printable: bytes outside 0x20 to 0x7E turn into a hex escape, so C3 A9
// reads \xC3\xA9. The backslash is escaped too, as \x5C, which keeps the output unambiguous.
std::string escaped(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Runs a line through LogEntry and through the reference and reports where they disagree.
// GoogleTest makes a new fixture for each test, so the reference parser is built once per test and
// reused for all of its lines.
class ParserDifferential : public ::testing::Test {
protected:
    // Compares every field; gives a description of the first difference, or "".
    std::string compare(const std::string& line) {
        const LogEntryPtr e = LogEntry::entryFromLogcatLine(line);
        // No record is the right answer here, so this case has to come before the null check and
        // before e is used.
        if (line.empty()) {
            return e ? "record for an empty line" : "";
        }
        if (!e) {
            return "no record";
        }
        if (e->rawLine() != line || e->note() != "") {
            return "rawLine or note";
        }
        const auto ref = reference_.parse(line);
        // Gives an empty string when both sides agree, so the joined results of several fields are
        // empty only if all of them match.
        auto field = [](const char* name, std::string_view got, const std::string& want) {
            return got == want ? std::string()
                               : std::string(name) + ": got '" + escaped(got) + "' want '" +
                                     escaped(want) + "'";
        };
        // Neither pattern matched, so the record must be the fallback, with the whole line as its
        // message. A filled timestamp or level shows at once that the line was parsed after all.
        if (!ref) {
            if (!e->timestamp().empty() || !e->level().empty()) {
                return "parsed a line that neither pattern matches";
            }
            return field("message", e->message(), line) + field("tag", e->tag(), "") +
                   field("pid", e->pid(), "") + field("app", e->app(), "");
        }
        // One line can report several differences in a row. The form is compared as well, because
        // equal texts alone do not tell which of the two patterns matched.
        return field("timestamp", e->timestamp(), ref->timestamp) +
               field("pid", e->pid(), ref->pid) + field("tid", e->tid(), ref->tid) +
               field("level", e->level(), ref->level) + field("tag", e->tag(), ref->tag) +
               field("app", e->app(), ref->app) + field("message", e->message(), ref->message) +
               (e->hasBracketedApp() == ref->bracketed ? "" : " form");
    }

    void check(const std::string& line, int& failures) {
        const std::string difference = compare(line);
        // The && leaves the count alone when there is no difference. Past 20, differences are
        // counted but no longer printed, which keeps a broad breakage readable while the final
        // total stays exact.
        if (!difference.empty() && ++failures <= 20) {
            ADD_FAILURE() << "line '" << escaped(line) << "': " << difference;
        }
    }

    support::IcuReferenceParser reference_;
};

TEST_F(ParserDifferential, GeneratedLinesMatchTheReference) {
    Rng rng(20261218);
    int failures = 0;
    int count = 0;
    for (; count < 240000; ++count) {
        std::string line;
        // Of the 240000 lines, 60000 come straight from validLine, 120000 are mutated and 60000
        // are random text.
        switch (count % 4) {
        case 0:
            line = validLine(rng);
            break;
        case 1:
        case 2:
            line = mutate(rng, validLine(rng));
            break;
        default:
            line = randomText(rng);
            break;
        }
        check(line, failures);
    }
    EXPECT_EQ(failures, 0) << "of " << count << " lines";
}

TEST_F(ParserDifferential, AdversarialLinesMatchTheReference) {
    // Stops right after the level letter, so each case supplies the white space that follows it.
    // It is 32 bytes long, which fixes the colon offsets in the loop over tag lengths.
    const std::string head = "01-02 03:04:05.678  1234  5678 D";
    std::vector<std::string> lines = {
        head + " ",
        head + "  ",
        head + "   :  ",
        head + " :",
        head + " : ",
        head + "  : x",
        head + " \xE2\x80\xA8: x",
        head + " \xE2\x80\xA8 : x",
        head + "  \xE2\x80\xA8: x",
        head + " \r: x",
        head + "   [a]: x",
        head + "  [a]: x",
        head + " [a]: x",
        head + " T [a]:\r\n",
        head + " T: \r\n",
        head + " T:\r\n",
        head + " T: x\r\r",
        head + " T: x\n",
        head + " T: x\n\r",
        head + " T:\xC2\x85",
        head + " T:\xE2\x80\xA9",
        head + " T: a\xC2\x85",
        head + " T\xE2\x80\xA8: a",
        head + " T \xE2\x80\xA8[a]: b",
        head + " T [a\xE2\x80\xA8]: b",
        head + " T [a]\xE2\x80\xA8: b",
        head + " T [a] [b]: c",
        head + " T [a]: [b]: c",
        head + " T [[]]: c",
        head + " T []]: c",
        head + " T [] ]: c",
        head + " T: a: b\xE2\x80\xA8: c",
        head + " T: a\xE2\x80\xA8 b: c",
        head + " a b c d: e",
        head + "\t\t:\tx",
        head + " \xE3\x80\x80:\xE3\x80\x80x",
        "01-02 03:04:05.678 1 2 D" + std::string(400, ' ') + ": x",
        "01-02 03:04:05.678 1 2 D T" + std::string(400, ' ') + "[a]: x",
    };
    // Long lines, with and without a way to match (the reference engine backtracks
    // polynomially on some of them, which bounds their length here).
    std::string many;
    // Either ending below leaves 150 colons with a blank after them, so there are many places
    // where the tag might end.
    for (int i = 0; i < 150; ++i) {
        many += " [x] :";
    }
    lines.push_back(head + " T" + many + " y");
    lines.push_back(head + " T" + many + ": y");
    lines.push_back(head + " T" + std::string(200000, 'm') + ": end");
    lines.push_back(head + " T: " + std::string(200000, 'm') + "\r");
    lines.push_back(head + " " + std::string(2000, ':'));
    lines.push_back(head + " T" + std::string(500, ']') + " [" + std::string(500, ']') + ": z");
    // The tag's colon on either side of the first 64 bytes, which are classified at once: a
    // colon with no white space after it, white space before it, at the line's end.
    for (std::size_t tagLength = 1; tagLength < 40; ++tagLength) {
        // With head and one blank, 33 bytes come before a plain tag, so a tail that starts with a
        // colon puts it at offset 33 + tagLength: 63 for a length of 30, the last of the first 64
        // bytes, and 64 for 31, the first one past them.
        for (const char* tail : {": m", ":\tm", ":m: n", ":", ": ", " :  m", "\t: m", ":m",
                                 ": m"
                                 "                                        x"}) {
            lines.push_back(head + " " + std::string(tagLength, 't') + tail);
            // The filler now goes before the tag, then between tag and tail, then in as extra
            // colons. These shift the start of the tail one or two bytes further than the plain
            // tag does.
            lines.push_back(head + " " + std::string(tagLength, ' ') + "t" + tail);
            lines.push_back(head + "  t" + std::string(tagLength, ' ') + tail);
            lines.push_back(head + " t" + std::string(tagLength, ':') + tail);
        }
    }
    int failures = 0;
    for (const auto& line : lines) {
        check(line, failures);
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace driftwell::model
