#pragma once
// UTF-8 checks and decoding. Text in the core is UTF-8; bytes that are not valid UTF-8 are
// dropped, never repaired.

#include <cstddef>
#include <string>
#include <string_view>

namespace driftwell::base {

bool isAscii(std::string_view text);
// Length of the run of ASCII bytes that text starts with.
std::size_t asciiPrefixLength(std::string_view text);
bool isValidUtf8(std::string_view bytes);

// Appends the valid UTF-8 of bytes to out, dropping every invalid byte sequence (each
// maximal ill-formed subpart goes as a whole). A sequence cut off by the end of bytes is
// dropped too; use Utf8StreamDecoder where more bytes may follow.
void appendValidUtf8(std::string_view bytes, std::string& out);
std::string dropInvalidUtf8(std::string_view bytes);

// Decodes a byte stream that arrives in chunks of arbitrary size: a multi-byte character
// split between two chunks is carried over and completed by the next chunk.
class Utf8StreamDecoder {
public:
    // Appends the valid text of chunk (after any carried bytes) to out.
    void decode(std::string_view chunk, std::string& out);
    // The same, without copying when it can: gives a view of chunk itself when everything in
    // it is valid (holding back a character cut off at its end), else of scratch.
    std::string_view decodeView(std::string_view chunk, std::string& scratch);
    // Forgets a carried incomplete character.
    void reset() { carry_.clear(); }
    std::size_t carriedBytes() const { return carry_.size(); }

private:
    std::string carry_; // at most 3 bytes: the start of one incomplete character
};

// Decodes the code point at text[i] of valid UTF-8 text and advances i past it.
inline char32_t decodeCodePoint(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    auto cont = [&](std::size_t k) { return static_cast<char32_t>(text[i + k]) & 0x3F; };
    char32_t cp;
    if (b0 < 0xE0) {
        cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
        i += 2;
    } else if (b0 < 0xF0) {
        cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
        i += 3;
    } else {
        cp = (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
        i += 4;
    }
    return cp;
}

void appendCodePoint(char32_t cp, std::string& out);

} // namespace driftwell::base
