#pragma once
// Whole-file reads and atomic whole-file writes: a reader of the target never sees a
// half-written file, and a failed write leaves the previous file untouched.

#include <optional>
#include <string>
#include <string_view>

namespace driftwell::store {

// Writes contents to a new temporary file beside path, flushes it to disk and renames it over
// path. The new file keeps the old file's permission bits, or gets 0644. On failure the
// temporary file is removed, path is unchanged, and error (when given) says why.
bool writeFileAtomically(const std::string& path, std::string_view contents,
                         std::string* error = nullptr);

// The same write in pieces, for contents too large to build at once: open, append as often as
// needed, then commit (flush and rename). Until commit succeeds the target is untouched; a
// writer that is destroyed or aborted without a commit removes its temporary file.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter() { abort(); }
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // flushed: the new file is on the disk before it replaces the old one (an fsync). Without
    // it the replacement is still atomic for every reader, but a crash soon after may lose it.
    enum class Durability { flushed, replaceOnly };

    bool open(const std::string& path, std::string* error = nullptr);
    bool append(std::string_view bytes, std::string* error = nullptr);
    bool commit(std::string* error = nullptr, Durability durability = Durability::flushed);
    void abort();

    // The errno of the last failure, 0 when none: the system's reason, for the user.
    int lastErrorCode() const { return lastErrorCode_; }

private:
    bool fail(std::string* error, std::string_view step, int code);

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int lastErrorCode_ = 0;
};

// The whole contents of a regular file, or none (with the reason in error) when it cannot be
// read.
std::optional<std::string> readFileContents(const std::string& path, std::string* error = nullptr);

} // namespace driftwell::store
