#pragma once
// An ordered list of shared records: the store, the displayed rows, a selection. A deque, so that
// trimming the oldest records and appending new ones never moves the rest.

#include "model/log_entry.h"

#include <deque>

namespace driftwell::presentation {

using EntryList = std::deque<model::LogEntryPtr>;

} // namespace driftwell::presentation
