#pragma once
// Turns the bytes of a log text (a file, standard input) into the lines that become records:
// invalid UTF-8 is dropped, lines are split at line feeds, and empty lines and logcat's
// section lines ("--------- beginning of main") are skipped. Unlike a live stream, a last line
// without its line feed is still a line.

#include "base/utf8.h"

#include <cstring>
#include <string>
#include <string_view>

namespace driftwell::store {

class LogLineReader {
public:
    // Feeds the next chunk of bytes; calls onLine(std::string_view) for each complete line.
    template <typename OnLine> void feed(std::string_view chunk, OnLine&& onLine) {
        std::string_view rest = decoder_.decodeView(chunk, text_);
        if (!partial_.empty()) {
            const void* lf = std::memchr(rest.data(), '\n', rest.size());
            if (!lf) {
                partial_.append(rest);
                return;
            }
            const auto cut = static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data());
            partial_.append(rest.substr(0, cut));
            deliverLine(partial_, onLine);
            partial_.clear();
            rest.remove_prefix(cut + 1);
        }
        for (;;) {
            const void* lf = std::memchr(rest.data(), '\n', rest.size());
            if (!lf) {
                break;
            }
            const auto cut = static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data());
            deliverLine(rest.substr(0, cut), onLine);
            rest.remove_prefix(cut + 1);
        }
        partial_.assign(rest);
    }

    // Ends the text: the unterminated last line, if any, is a line too.
    template <typename OnLine> void finish(OnLine&& onLine) {
        decoder_.reset();
        deliverLine(partial_, onLine);
        partial_.clear();
    }

    static bool isSkipped(std::string_view line) {
        return line.empty() || line.starts_with("-----");
    }

private:
    template <typename OnLine> static void deliverLine(std::string_view line, OnLine& onLine) {
        if (!isSkipped(line)) {
            onLine(line);
        }
    }

    base::Utf8StreamDecoder decoder_;
    std::string text_;
    std::string partial_;
};

// Reads the whole file at path ("-" for standard input) through a LogLineReader. False with
// an error text when the file cannot be opened or read.
template <typename OnLine>
bool readLogLines(const std::string& path, OnLine&& onLine, std::string* error);

// The non-template part: opens the file and hands each chunk to consume.
bool forEachChunk(const std::string& path, void (*consume)(void* context, std::string_view chunk),
                  void* context, std::string* error);

template <typename OnLine>
bool readLogLines(const std::string& path, OnLine&& onLine, std::string* error) {
    struct Context {
        LogLineReader reader;
        OnLine* onLine;
    } context{{}, &onLine};
    const bool ok = forEachChunk(
        path,
        [](void* c, std::string_view chunk) {
            auto* ctx = static_cast<Context*>(c);
            ctx->reader.feed(chunk, *ctx->onLine);
        },
        &context, error);
    if (ok) {
        context.reader.finish(onLine);
    }
    return ok;
}

} // namespace driftwell::store
