#pragma once
// The parse and filter commands over chunks of whole lines (see ordered_chunk_runner.h). Each
// has a plain form, one record per line, and a fast form that builds a record only where the
// output needs one; both give the same bytes.

#include "model/filter_chain.h"
#include "ordered_chunk_runner.h"

namespace driftwell::cli {

// One JSON object per record.
ChunkCommand parseChunkCommand(bool plain);

// The raw line of every record that passes predicate. The predicate is copied.
ChunkCommand filterChunkCommand(const model::FilterChain::Predicate& predicate, bool plain);

} // namespace driftwell::cli
