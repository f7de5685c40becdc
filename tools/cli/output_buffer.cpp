#include "output_buffer.h"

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

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0; // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
            break;
        }
    }
    out.append(text, plain, text.size() - plain);
    out.push_back('"');
}

void appendRecordJson(std::string& out, const model::LogEntry& entry) {
    const std::pair<const char*, std::string_view> fields[] = {
        {"{\"timestamp\":", entry.timestamp()}, {",\"app\":", entry.app()},
        {",\"pid\":", entry.pid()},             {",\"tid\":", entry.tid()},
        {",\"tag\":", entry.tag()},             {",\"level\":", entry.level()},
        {",\"message\":", entry.message()},     {",\"rawLine\":", entry.rawLine()}};
    for (const auto& [key, value] : fields) {
        out += key;
        appendJsonString(out, value);
    }
    out += "}\n";
}

} // namespace driftwell::cli
