#pragma once
// A window's text in parts that follow one another: a large window's entries
// are written side by side, each run into a part of its own, so that a
// reply of a hundred megabytes is written on several threads and then sent
// from where its parts lie, never joined or copied.

#include <string>
#include <vector>

#include "log_store.hpp"

namespace tarnwick::log_store {

/// The text `WindowedLogs::write` writes, in parts (one for a small window).
std::vector<std::string> window_text_parts(const WindowedLogs& window);

}  // namespace tarnwick::log_store
