#include "model/unicode_needle.h"

#include "base/text_case.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace driftwell::model {
namespace {

std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The rule itself: the lower-cased haystack contains the lower-cased typed text.
bool reference(std::string_view haystack, std::string_view typed) {
    return base::toLowerText(haystack).find(base::toLowerText(typed)) != std::string::npos;
}

// What the byte-level search relies on, over every character: alone, each lower-cases to one
// character (its simple lower case), save U+0130; and only U+0130 and U+212A lower-case to
// something that holds ASCII.
TEST(UnicodeNeedleTest, EveryCharacterLowerCasesTheWayTheSearchAssumes) {
    std::vector<char32_t> toAscii;
    std::vector<char32_t> notSimple;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        const std::string lowered = base::toLowerText(utf8(cp));
        if (lowered != utf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))))) {
            notSimple.push_back(cp);
        }
        for (const char c : lowered) {
            if (static_cast<unsigned char>(c) < 0x80) {
                toAscii.push_back(cp);
                break;
            }
        }
    }
    EXPECT_EQ(notSimple, (std::vector<char32_t>{0x130}));
    EXPECT_EQ(toAscii, (std::vector<char32_t>{0x130, 0x212A}));
}

TEST(UnicodeNeedleTest, SpecialCharactersMatchAsTheirFullLowerCase) {
    struct Case {
        const char* haystack;
        const char* typed; // lower-cased before the search, as the filters do
        bool found;
    };
    const Case cases[] = {
        // U+0130 lower-cases to "i" and a combining dot above.
        {"İstanbul", "i", true},
        {"İstanbul", "istanbul", false},
        {"İstanbul", "İstanbul", true},
        {"İstanbul", "i\xCC\x87stanbul", true},
        {"ISTANBUL", "İstanbul", false},
        {"Kİ", "ki", true},
        {"Kİ", "kİ", true},
        {"xİ", "xi", true},  // an "i" that ends the text may be the start of U+0130
        {"İK", "ik", false}, // but nothing comes between it and its combining dot
        {"İİ", "ii", false},
        {"Aİ b", "ai b", false},
        {"\xE2\x84\xAA\xE2\x84\xAAİ", "kki", true},
        {"a\xE2\x84\xAAİ", "aki", true},
        {"a\xE2\x84\xAA\xE2\x84\xAB", "ak", true},
        {"\xE2\x84\xAA"
         "a\xE2\x84\xAA",
         "kak", true},
        {"\xE2\x84\xAA"
         "a\xE2\x84\xAA",
         "kaa", false},
        {"\xE2\x84\xAB\xE2\x84\xAA", "k", true},
        // U+212A KELVIN SIGN lower-cases to "k"; U+212B ANGSTROM SIGN to "å".
        {"300 \xE2\x84\xAA", "300 k", true},
        {"300 \xE2\x84\xAA", "300 K", true},
        {"\xE2\x84\xAA"
         "ELVIN",
         "kelvin", true},
        {"\xE2\x84\xAB"
         "ngstr\xC3\xB6m",
         "ÅNGSTRÖM", true},
        {"\xE2\x84\xA6", "ω", true}, // OHM SIGN
        // Capital sigma lower-cases to final sigma at the end of a word.
        {"ΟΔΟΣ", "οδος", true},
        {"ΟΔΟΣ", "οδοσ", false},
        {"ΟΔΟΣ", "ΟΔΟΣ", true},
        {"ΣΟΦΙΑ", "σοφια", true},
        {"ΟΔΟΣ ΣΟΦΙΑ", "ς σ", true},
        {"Σ", "σ", true},
        {"οδος", "ΟΔΟΣ", true},
        // No folding beyond lower case: ß stays ß, ẞ lower-cases to it.
        {"Straße", "STRASSE", false},
        {"STRASSE", "straße", false},
        {"GROẞ", "groß", true},
        {"ǅemal", "Ǆ", true},   // title case and upper case of one letter
        {"ﬁle", "FILE", false}, // a ligature is its own lower case
        // Other scripts, and ASCII words inside them.
        {"ОШИБКА сети", "ошибка", true},
        {"Ошибка", "ОШИБКА", true},
        {"ошибка", "ошибкa", false}, // Latin a at the end
        {"Timeout ОШИБКА", "timeout ошибка", true},
        {"用户登录成功", "登录", true},
        {"用户登录成功", "登陆", false},
        {"네트워크 연결 실패", "연결", true},
        {"خطأ في الاتصال", "الاتصال", true},
        {"Emoji 🚀✨ count", "✨ COUNT", true},
        {"👨‍👩‍👧", "👩", true},
        {"façade", "FAÇADE", true},
        {"FAÇADE", "facade", false},
        {"", "x", false},
        {"anything", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + c.typed);
        ASSERT_EQ(reference(c.haystack, c.typed), c.found) << "the table is wrong";
        const UnicodeNeedle needle(base::toLowerText(c.typed));
        EXPECT_EQ(needle.foundIn(c.haystack), c.found);
        // The same inside a longer line, read around.
        const std::string line = std::string("head ") + c.haystack + " tail";
        const std::string_view field = std::string_view(line).substr(5, std::strlen(c.haystack));
        EXPECT_EQ(needle.foundIn(field, line), c.found);
        // And far into a long field, past the blocks a vector search reads.
        const std::string longLine = std::string(70, '-') + "\xC3\xA9 " + c.haystack;
        EXPECT_EQ(needle.foundIn(longLine), reference(longLine, c.typed));
    }
}

// Random texts over the characters that need care, against the rule.
TEST(UnicodeNeedleTest, AgreesWithLowerCasingOnGeneratedText) {
    const std::vector<std::string> alphabet = {
        "a", "A", "i", "I", "k", "K", "s", "S", " ", "İ", "ı", "\xCC\x87", "\xE2\x84\xAA",
        "Σ", "σ", "ς", "ο", "Ο", "ß", "ẞ", "é", "É", "Ж", "ж", "用",       "🚀",
        "Ǆ", "ǅ", "ǆ", "-"};
    std::mt19937 random(7);
    auto text = [&](std::size_t maxPieces) {
        std::string out;
        const std::size_t pieces = random() % (maxPieces + 1);
        for (std::size_t k = 0; k < pieces; ++k) {
            out += alphabet[random() % alphabet.size()];
        }
        return out;
    };
    int mismatches = 0;
    int found = 0;
    for (int i = 0; i < 200000 && mismatches < 10; ++i) {
        const std::string haystack = text(12);
        const std::string typed = text(3);
        const bool expected = reference(haystack, typed);
        found += expected;
        if (UnicodeNeedle(base::toLowerText(typed)).foundIn(haystack) != expected) {
            ++mismatches;
            ADD_FAILURE() << "'" << typed << "' in '" << haystack << "': expected " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(found, 20000);
    EXPECT_LT(found, 180000);
}

} // namespace
} // namespace driftwell::model
