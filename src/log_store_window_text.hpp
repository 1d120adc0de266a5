#pragma once
// A window's text in parts that follow one another: a large window's entries
// are written side by side, each run into a part of its own, so that a
// reply of a hundred megabytes is written on several threads and then sent
// from where its parts lie, never joined or copied. Streamed, the parts are
// sent while later ones are still written.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_store.hpp"
#include "util/text_stream.hpp"

namespace tarnwick::log_store {

/// The text `WindowedLogs::write` writes, in parts (one for a small window).
std::vector<std::string> window_text_parts(const WindowedLogs& window);

/// The same text while it is written: runs of entries are written in order
/// on several threads, each readable once it and those before it are; the
/// window's handles are let go once the last is written, off the reader's way.
std::shared_ptr<const json::TextStream> window_text_stream(WindowedLogs window);

/// Whether a snapshot's record belongs in the window (called side by side).
using RecordTest = std::function<bool(const RecordSnapshot::Entry&)>;

/// The text of the window that holds every record of `records` that passes
/// `keep`, in their order ("total" their number, nothing more before or
/// after): filtered and written in one pass, run by run, while it is read.
/// The window is the records as they were taken, whatever the store does
/// meanwhile.
std::shared_ptr<const json::TextStream> matches_text_stream(RecordSnapshot records,
                                                            RecordTest keep);

}  // namespace tarnwick::log_store
