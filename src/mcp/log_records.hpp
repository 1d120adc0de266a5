#pragma once
// Agent log records written straight from the stored texts. A record is a
// projection of its stored log (some members of it, re-laid), and a stored
// text is written by the one writer with sorted keys, so the parts of the
// record are copied out of the text instead of reading the value back.

#include <span>
#include <string>
#include <unordered_set>

#include "log_store.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::mcp::tools {

using PinnedSet = std::unordered_set<std::string>;

/// The agent log record of one stored log: the same text that writing
/// `to_log_item` of its value would give, in the writer's style.
void write_log_record(json::Writer& w, const log_store::LogRecord& log, const PinnedSet& pinned);

/// The records of `logs`, in their order, as one array.
void write_log_records(json::Writer& w, std::span<const log_store::LogRef> logs,
                       const PinnedSet& pinned);

/// About how many bytes the records of `logs` take in pretty style.
std::size_t log_records_size_hint(std::span<const log_store::LogRef> logs);

}  // namespace tarnwick::mcp::tools
