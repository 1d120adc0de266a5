#pragma once
// The import of a text file into a tab. The file is read a chunk at a time
// and its lines handed to the tab in batches of bounded size, each once the
// tab has taken the one before, so that an import costs a few chunks beside
// the tab's own store, whatever the file's size. It runs as a task: the
// reading is done on the blocking pool and the waits hold no worker.

#include <string>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"

namespace tarnwick::commands::tab {

/// Answers the count of lines imported, or "Failed to read file '{path}':
/// {cause}" (the file is read through once for its UTF-8 before any line is
/// handed on), "TabManager not initialized", "Tab {id} not found" (with the
/// first line that is not blank) or "Failed to push log to tab {id}: {error}".
void import_file_content(command_api::CommandCall& call, command_api::Answer answer,
                         std::string tab_id, std::string path);

}  // namespace tarnwick::commands::tab
