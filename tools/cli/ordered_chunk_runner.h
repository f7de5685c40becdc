#pragma once
// Runs a line command over a whole input on several threads: the input is cut into chunks at
// line feeds, each chunk becomes its output on a worker, and the outputs are written to
// standard output in input order. Memory stays bounded: only a few chunks are in flight.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace driftwell::cli {

struct ChunkRunOptions {
    std::size_t threads = 1;          // workers; 1 runs everything on the calling thread
    std::size_t chunkBytes = 1 << 20; // bytes read per chunk (a longer line makes a longer one)
};

// The options for this machine and a command that gains from at most mostThreads workers, with
// DRIFTWELL_CLI_THREADS and DRIFTWELL_CLI_CHUNK_BYTES taken when set (tests use them to cut
// small inputs into many chunks).
ChunkRunOptions chunkRunOptionsFromEnvironment(std::size_t mostThreads);

// Turns one chunk of valid UTF-8 text made of whole lines (each ending with a line feed, except
// the last line of the input) into output text appended to out. Called from several threads.
struct ChunkCommand {
    std::function<void(std::string_view text, std::string& out)> run;
    // About how many output bytes an input byte makes at most, usually: room for that much is
    // taken before the chunk runs, so that its output grows in place rather than by copies.
    double outputPerInput = 1.0;
    // Workers beyond this many would not make the run faster (see chunkRunOptionsFromEnvironment).
    std::size_t mostThreads = 8;
};

// Reads path ("-" for standard input) through command. False with an error text when the input
// cannot be opened or read or standard output cannot be written.
bool runOrderedChunks(const std::string& path, const ChunkRunOptions& options,
                      const ChunkCommand& command, std::string* error);

} // namespace driftwell::cli
