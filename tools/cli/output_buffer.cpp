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

// The first byte in [p, end) that a JSON string must escape: a control byte, '"' or '\\'.
const char* findJsonSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    if (model::wideScanEnabled()) {
        for (; end - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                             _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
            if (const int mask = _mm_movemask_epi8(special)) {
                return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
        }
    }
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\') {
            return p;
        }
    }
    return end;
}

// Writes text as a JSON string literal at w, which has room for 2 + 6 * text.size() bytes;
// gives the end of what was written.
char* writeJsonString(char* w, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    *w++ = '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // The plain run up to the next byte that needs an escape goes in one copy.
        const char* stop = findJsonSpecial(p, end);
        std::memcpy(w, p, static_cast<std::size_t>(stop - p));
        w += stop - p;
        if (stop == end) {
            break;
        }
        const auto c = static_cast<unsigned char>(*stop);
        *w++ = '\\';
        switch (c) {
        case '"':
        case '\\':
            *w++ = static_cast<char>(c);
            break;
        case '\n':
            *w++ = 'n';
            break;
        case '\r':
            *w++ = 'r';
            break;
        case '\t':
            *w++ = 't';
            break;
        default:
            std::memcpy(w, "u00", 3);
            w[3] = kHex[c >> 4];
            w[4] = kHex[c & 0x0F];
            w += 5;
            break;
        }
        p = stop + 1;
    }
    *w++ = '"';
    return w;
}

char* writeText(char* w, std::string_view text) {
    std::memcpy(w, text.data(), text.size());
    return w + text.size();
}

} // namespace

void appendJsonString(std::string& out, std::string_view text) {
    const std::size_t old = out.size();
    out.resize(old + 2 + 6 * text.size());
    out.resize(static_cast<std::size_t>(writeJsonString(out.data() + old, text) - out.data()));
}

void appendFieldsJson(std::string& out, const RecordTexts& texts) {
    const std::pair<std::string_view, std::string_view> fields[] = {
        {"{\"timestamp\":", texts.timestamp},
        {",\"app\":", texts.app},
        {",\"pid\":", texts.pid},
        {",\"tid\":", texts.tid},
        {",\"tag\":", texts.tag},
        {",\"level\":", texts.level},
        {",\"message\":", texts.message},
        {",\"rawLine\":", texts.rawLine}};
    std::size_t worst = 2;
    for (const auto& [key, value] : fields) {
        worst += key.size() + 2 + 6 * value.size();
    }
    // A usual record is written into a stack buffer and appended once; a long one in place.
    auto write = [&](char* w) {
        for (const auto& [key, value] : fields) {
            w = writeJsonString(writeText(w, key), value);
        }
        return writeText(w, "}\n");
    };
    constexpr std::size_t kStack = 4096;
    if (worst <= kStack) {
        char buffer[kStack];
        out.append(buffer, static_cast<std::size_t>(write(buffer) - buffer));
        return;
    }
    const std::size_t old = out.size();
    out.resize(old + worst);
    out.resize(static_cast<std::size_t>(write(out.data() + old) - out.data()));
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
    appendFieldsJson(out, {timestamp, app, pid, tid, tag, level, message, line});
}

} // namespace driftwell::cli
