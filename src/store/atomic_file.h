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

// The whole contents of a regular file, or none (with the reason in error) when it cannot be
// read.
std::optional<std::string> readFileContents(const std::string& path, std::string* error = nullptr);

} // namespace driftwell::store
