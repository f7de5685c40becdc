#include "output_buffer.h"

#include "model/scan_path.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace driftwell::cli {

bool OutputBuffer::flush() {
    if (!text_.empty() && !failed_) {
        if (std::fwrite(text_.data(), 1, text_.size(), stdout) != text_.size() ||
            std::fflush(stdout) != 0) {
            failed_ = true;
        }
    }
    text_.clear();
    return !failed_;
}

namespace {

// How a JSON string writes each byte: 0 as itself, 'u' as \u00XX, any other letter after a
// backslash.
struct EscapeTable {
    char code[256] = {};
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c) {
            code[c] = 'u';
        }
        code['\n'] = 'n';
        code['\r'] = 'r';
        code['\t'] = 't';
        code['"'] = '"';
        code['\\'] = '\\';
    }
};
constexpr EscapeTable kEscapes;

char* writeEscape(char* w, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char code = kEscapes.code[c];
    *w++ = '\\';
    if (code != 'u') {
        *w++ = code;
        return w;
    }
    std::memcpy(w, "u00", 3);
    w[3] = kHex[c >> 4];
    w[4] = kHex[c & 0x0F];
    return w + 5;
}

// Writes text as a JSON string literal at w, which has room for 2 + 6 * text.size() bytes;
// gives the end of what was written.
char* writeJsonString(char* w, std::string_view text) {
    *w++ = '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (kEscapes.code[c] == 0) {
            *w++ = ch;
        } else {
            w = writeEscape(w, c);
        }
    }
    *w++ = '"';
    return w;
}

#if defined(__SSE2__)
// The same, 16 bytes at a time, for text that may be read up to 15 bytes past its end and a
// w with 16 bytes of room more: every step stores 16 bytes and keeps those before the first
// byte to escape.
char* writeJsonStringPadded(char* w, std::string_view text) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    *w++ = '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        const auto left = static_cast<std::size_t>(end - p);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmpeq_epi8(_mm_min_epu8(v, control), v))));
        if (left < 16) {
            mask &= (1u << left) - 1;
        }
        if (mask == 0) {
            const std::size_t step = left < 16 ? left : 16;
            p += step;
            w += step;
            continue;
        }
        const auto k = static_cast<std::size_t>(__builtin_ctz(mask));
        w = writeEscape(w + k, static_cast<unsigned char>(p[k]));
        p += k + 1;
    }
    *w++ = '"';
    return w;
}
#endif

char* writeText(char* w, std::string_view text) {
    std::memcpy(w, text.data(), text.size());
    return w + text.size();
}

constexpr std::size_t kStack = 4096;
constexpr std::size_t kPadding = 16;

using StringWriter = char* (*)(char*, std::string_view);

// The fields' object, written by writeString into a buffer with kPadding bytes of room more
// than the worst case; the bound on that worst case first.
std::size_t worstFieldsJson(const RecordTexts& texts) {
    std::size_t worst = 2 + 90; // braces, keys and the line feed
    for (const std::string_view value : {texts.timestamp, texts.app, texts.pid, texts.tid,
                                         texts.tag, texts.level, texts.message, texts.rawLine}) {
        worst += 2 + 6 * value.size();
    }
    return worst;
}

char* writeFieldsJson(char* w, const RecordTexts& texts, StringWriter writeString) {
    w = writeString(writeText(w, "{\"timestamp\":"), texts.timestamp);
    w = writeString(writeText(w, ",\"app\":"), texts.app);
    w = writeString(writeText(w, ",\"pid\":"), texts.pid);
    w = writeString(writeText(w, ",\"tid\":"), texts.tid);
    w = writeString(writeText(w, ",\"tag\":"), texts.tag);
    w = writeString(writeText(w, ",\"level\":"), texts.level);
    w = writeString(writeText(w, ",\"message\":"), texts.message);
    w = writeString(writeText(w, ",\"rawLine\":"), texts.rawLine);
    return writeText(w, "}\n");
}

void appendFieldsJsonWith(std::string& out, const RecordTexts& texts, StringWriter writeString) {
    const std::size_t worst = worstFieldsJson(texts) + kPadding;
    // A usual record is written into a stack buffer and appended once; a long one in place.
    if (worst <= kStack) {
        char buffer[kStack];
        out.append(buffer,
                   static_cast<std::size_t>(writeFieldsJson(buffer, texts, writeString) - buffer));
        return;
    }
    const std::size_t old = out.size();
    out.resize(old + worst);
    out.resize(static_cast<std::size_t>(writeFieldsJson(out.data() + old, texts, writeString) -
                                        out.data()));
}

} // namespace

void appendJsonString(std::string& out, std::string_view text) {
    const std::size_t old = out.size();
    out.resize(old + 2 + 6 * text.size());
    out.resize(static_cast<std::size_t>(writeJsonString(out.data() + old, text) - out.data()));
}

void appendFieldsJson(std::string& out, const RecordTexts& texts) {
    appendFieldsJsonWith(out, texts, writeJsonString);
}

void appendRecordJson(std::string& out, const model::LogEntry& entry) {
    appendFieldsJson(out, {entry.timestamp(), entry.app(), entry.pid(), entry.tid(), entry.tag(),
                           entry.level(), entry.message(), entry.rawLine()});
}

void appendLineJson(std::string& out, std::string_view line, const model::LineFields& fields) {
    using Form = model::LineFields::Form;
    std::string_view timestamp, app, pid, tid, tag, level, message = line;
    if (fields.form != Form::Unrecognised) {
        auto slice = [&](std::uint32_t start, std::uint32_t end) {
            return line.substr(start, end - start);
        };
        timestamp = slice(0, fields.timestampEnd);
        if (fields.form == Form::Bracketed) {
            app = slice(fields.appStart, fields.appEnd);
        }
        pid = slice(fields.pidStart, fields.pidEnd);
        tid = slice(fields.tidStart, fields.tidEnd);
        tag = slice(fields.tagStart, fields.tagEnd);
        level = line.substr(fields.levelStart, 1);
        message = fields.messageEnd > fields.messageStart
                      ? slice(fields.messageStart, fields.messageEnd)
                      : std::string_view();
    }
    const RecordTexts texts{timestamp, app, pid, tid, tag, level, message, line};
#if defined(__SSE2__)
    // Every field is a part of the line: a copy with room to read past its end lets the
    // strings be written 16 bytes at a time.
    if (model::wideScanEnabled() && line.size() + kPadding <= kStack) {
        char padded[kStack];
        std::memcpy(padded, line.data(), line.size());
        auto moved = [&](std::string_view part) {
            return part.empty()
                       ? std::string_view()
                       : std::string_view(padded + (part.data() - line.data()), part.size());
        };
        appendFieldsJsonWith(out,
                             {moved(timestamp), moved(app), moved(pid), moved(tid), moved(tag),
                              moved(level), moved(message), moved(line)},
                             writeJsonStringPadded);
        return;
    }
#endif
    appendFieldsJson(out, texts);
}

} // namespace driftwell::cli
