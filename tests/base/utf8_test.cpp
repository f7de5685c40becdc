/*
 * Checks that invalid UTF-8 bytes are dropped and the rest kept, for whole buffers and for
 * streams. A hand-written table pins dropInvalidUtf8, which then serves as the reference for the
 * stream decoder. The decoder carries an incomplete character from one call to the next, so its
 * joined output must not depend on where the input was cut.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace driftwell::base {
namespace {

struct DropCase {
    const char* name;
    std::string bytes;
    std::string valid;
};

TEST(Utf8, DropsOnlyInvalidBytes) {
    // Some literals are split after a hex escape because a following b would be read as another
    // hex digit of the same escape.
    const DropCase cases[] = {
        {"ascii", "plain text", "plain text"},
        {"multi-byte", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
        {"stray continuation", "a\x80" "b", "ab"},
        {"overlong", "a\xC0\xAF" "b", "ab"},
        {"surrogate", "a\xED\xA0\x80" "b", "ab"},
        {"beyond U+10FFFF", "a\xF4\x90\x80\x80" "b", "ab"},
        {"cut before ASCII", "a\xE6\x97" "b", "ab"},
        {"cut at the end", "ab\xF0\x9F\x98", "ab"},
        {"invalid then valid", "\xFF\xC3\xA9", "\xC3\xA9"},
        {"lead then lead", "\xE6\xC3\xA9", "\xC3\xA9"},
        {"NUL is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        // The input counts as valid exactly when nothing had to be dropped from it.
        EXPECT_EQ(dropInvalidUtf8(c.bytes), c.valid) << c.name;
        EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.valid) << c.name;
    }
}

TEST(Utf8, StreamDecoderCompletesCharactersSplitAcrossChunks) {
    const std::string text = "a\xC3\xA9z\xE6\x97\xA5\xF0\x9F\x98\x80\n\xE2\x80\xA8 end \xFF bad";
    const std::string expected = dropInvalidUtf8(text);
    // The cut runs from 0 to the full size, so an empty first part and an empty second part are
    // covered too.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        for (const bool view : {false, true}) {
            Utf8StreamDecoder decoder;
            std::string out, scratch;
            for (std::string_view part : {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)}) {
                if (view) {
                    out.append(decoder.decodeView(part, scratch));
                } else {
                    decoder.decode(part, out);
                }
            }
            EXPECT_EQ(out, expected) << "split at " << cut << (view ? " (view)" : "");
            // The text ends in ASCII, so no unfinished character may be left waiting.
            EXPECT_EQ(decoder.carriedBytes(), 0u);
        }
    }
    // One byte at a time.
    Utf8StreamDecoder decoder;
    std::string out;
    for (char c : text) {
        decoder.decode(std::string_view(&c, 1), out);
    }
    EXPECT_EQ(out, expected);
}

TEST(Utf8, StreamDecoderMatchesWholeBufferOnRandomBytes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            const unsigned pick = rng() % 4;
            // A quarter of the picks are random bytes, a quarter are single bytes of one
            // three-byte character and half are letters, so whole, cut and misplaced sequences all
            // can occur.
            bytes += pick == 0 ? static_cast<char>(rng() % 256)
                     : pick == 1 ? "\xE6\x97\xA5"[rng() % 3]
                                 : static_cast<char>('a' + rng() % 26);
        }
        Utf8StreamDecoder decoder;
        std::string out, scratch;
        for (std::size_t at = 0; at < bytes.size();) {
            // substr shortens the last piece to what is left, while at may step past the end,
            // which ends the loop.
            const std::size_t take = 1 + rng() % 5;
            out.append(decoder.decodeView(std::string_view(bytes).substr(at, take), scratch));
            at += take;
        }
        EXPECT_EQ(out, dropInvalidUtf8(bytes)) << "round " << round;
    }
}

TEST(Utf8, DecodeViewAvoidsCopyingValidText) {
    Utf8StreamDecoder decoder;
    std::string scratch;
    const std::string chunk = "all valid \xC3\xA9";
    // Equal pointers show that the view lies in the caller's chunk and not in scratch.
    EXPECT_EQ(decoder.decodeView(chunk, scratch).data(), chunk.data());
    const std::string cut = "tail \xE6\x97";
    const std::string_view head = decoder.decodeView(cut, scratch);
    EXPECT_EQ(head, "tail ");
    EXPECT_EQ(decoder.carriedBytes(), 2u);
}

} // namespace
} // namespace driftwell::base
