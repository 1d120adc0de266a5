#pragma once
// The task that runs a tab's worker on the async runtime.

#include <cstddef>
#include <memory>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_handle.hpp"
#include "server/log_entry.hpp"
#include "tabs/tab_state.hpp"

namespace tarnwick::tabs {

using TabReceiver = runtime::Receiver<server::log_entry::SourcedLogEntry>;
using TabSender = runtime::Sender<server::log_entry::SourcedLogEntry>;

/// Lines that may wait in a tab's input for producers that can wait (its
/// sources, a flooding thread): enough that a source whose worker waits for a
/// core on a busy machine can go on reading meanwhile (a few MB of usual
/// lines), still far below what the worker itself may hold in flight. Pushes
/// that must not wait (commands) are not held to it.
inline constexpr std::size_t kInputCapacity = 16384;

/// Starts the worker; it ends by itself once every sender is gone and the
/// queued items are stored.
runtime::TaskHandle spawn_tab_worker(runtime::Runtime& runtime, TabReceiver receiver,
                                     std::shared_ptr<TabState> tab);

}  // namespace tarnwick::tabs
