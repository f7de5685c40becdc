#include "model/filter_text.h"

#include "base/text_case.h"

#include <cctype>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace driftwell::model {
namespace {

TEST(FilterText, TrimsTabsAndSpaceSeparatorsButNotLineBreaks) {
    struct Case {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"", ""},
        {"  a b  ", "a b"},
        {"\ta\t", "a"},
        {"\xC2\xA0"
         "a\xE3\x80\x80",
         "a"},                              // no-break space, ideographic space
        {"\xE2\x80\x83x\xE2\x80\xAF", "x"}, // em space, narrow no-break space
        {"\na\n", "\na\n"},                 // line feed is no space separator
        {"\r a", "\r a"},
        {"\xE2\x80\xA8"
         "a",
         "\xE2\x80\xA8"
         "a"}, // line separator (Zl) stays
        {" \xC3\xA9 ", "\xC3\xA9"},
        {" \t\xC2\xA0 ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimFilterSpaces(c.text), c.trimmed) << c.text;
    }
}

TEST(FilterText, TrimmingMalformedTextStaysInBounds) {
    EXPECT_EQ(trimFilterSpaces(" \xE3\x80"), "\xE3\x80");
    EXPECT_EQ(trimFilterSpaces("\x80 "), "\x80");
    EXPECT_EQ(validUtf8Text("a\xFF"
                            "b\xC3"),
              "ab");
}

// The ASCII searches against lower-casing both sides and using the standard searches. The
// alphabet holds the characters one bit away from letters ('@', '[', '`', '{') where a
// careless case fold would match. Half the texts hold the needle in mixed case, and each is
// searched on its own and as a slice of a longer text that the search may read around.
TEST(FilterText, AsciiSearchesEqualLowerCasedSearches) {
    const std::string alphabet = "aAbBzZ@[`{ 1:eE";
    std::mt19937 random(7);
    auto make = [&](std::size_t maxLength) {
        std::string text(random() % (maxLength + 1), ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        return text;
    };
    for (int i = 0; i < 300000; ++i) {
        const std::string needle = base::toLowerText(make(i % 3 == 0 ? 20 : 3));
        std::string haystack = make(60);
        if (i % 2 == 0 && !needle.empty()) {
            std::string mixed = needle;
            for (char& c : mixed) {
                if (random() % 2) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
            }
            haystack.insert(random() % (haystack.size() + 1), mixed);
        }
        const std::string around = make(20) + haystack + make(20);
        const std::string_view slice =
            std::string_view(around).substr(around.find(haystack), haystack.size());
        const std::string lowered = base::toLowerText(haystack);
        const std::string_view view = lowered;
        const bool expected = view.find(needle) != view.npos;
        ASSERT_EQ(asciiContainsLowered(haystack, needle), expected) << haystack << " / " << needle;
        ASSERT_EQ(asciiContainsLoweredWithin(slice, needle, around), expected)
            << around << " / " << haystack << " / " << needle;
        const AsciiNeedle prepared(needle);
        ASSERT_EQ(prepared.foundIn(haystack), expected);
        ASSERT_EQ(prepared.foundIn(slice, around), expected);
        ASSERT_EQ(asciiEqualsLowered(haystack, needle), view == needle);
        ASSERT_EQ(asciiBeginsWithLowered(haystack, needle), view.starts_with(needle));
        ASSERT_EQ(asciiEndsWithLowered(haystack, needle), view.ends_with(needle));
    }
}

TEST(FilterText, AsciiSearchFindsNeedlesAtEveryPositionOfLongText) {
    const std::string needle = "timeout";
    for (std::size_t length = needle.size(); length < 70; ++length) {
        for (std::size_t at = 0; at + needle.size() <= length; ++at) {
            std::string haystack(length, 'x');
            haystack.replace(at, needle.size(), "TimeOut");
            ASSERT_TRUE(asciiContainsLowered(haystack, needle)) << haystack;
            haystack[at + needle.size() - 1] = 'X';
            ASSERT_FALSE(asciiContainsLowered(haystack, needle)) << haystack;
        }
    }
    // A needle byte outside ASCII never matches ASCII text.
    EXPECT_FALSE(asciiContainsLowered("caf\x43", "caf\xC3\xA9"));
}

// find() over long text with bytes outside ASCII (which only match themselves): the first
// position, wherever it falls against the 16-byte blocks the search reads, with the text a
// slice of a line that is read around or a string of its own.
TEST(FilterText, FindGivesTheFirstPositionInLongTextWithHighBytes) {
    const std::vector<std::string> pieces = {"t",
                                             "T",
                                             "i",
                                             "m",
                                             "e",
                                             "O",
                                             "u",
                                             " ",
                                             "@",
                                             "\xC3\xA9",
                                             "\xE2\x84\xAA",
                                             "\xF0\x9F\x9A\x80",
                                             "\xCD",
                                             "\xED"};
    std::mt19937 random(11);
    auto asciiLowered = [](std::string text) {
        for (char& c : text) {
            c = base::asciiLower(c);
        }
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string haystack;
        for (std::size_t k = random() % 90; k > 0; --k) {
            haystack += pieces[random() % pieces.size()];
        }
        const std::string needles[] = {"timeout", "me", "t\xC3\xA9", "ou", "e@ti"};
        const std::string& needle = needles[i % std::size(needles)];
        if (i % 3 == 0) {
            haystack.insert(random() % (haystack.size() + 1), i % 2 ? "TimeOUT" : needle);
        }
        const std::size_t expected = asciiLowered(haystack).find(needle);
        const std::string line = "12-18 09:00:00.000 1 2 I Tag: " + haystack + " \xE2\x84";
        const std::string_view inLine = std::string_view(line).substr(30, haystack.size());
        const AsciiNeedle prepared(needle);
        ASSERT_EQ(prepared.find(haystack), expected) << haystack << " / " << needle;
        ASSERT_EQ(prepared.find(inLine, line), expected) << haystack << " / " << needle;
    }
}

} // namespace
} // namespace driftwell::model
