#pragma once
// Handles of the running log sources: the global listener pair and a file
// follower.

#include <atomic>
#include <memory>

#include "runtime/task_handle.hpp"

namespace tarnwick::server {

/// The TCP and UDP listeners started together by `start_listeners`.
struct ListenerHandles {
    runtime::TaskHandle tcp;
    runtime::TaskHandle udp;

    /// Aborts the TCP listener, then the UDP listener. Both sockets are closed
    /// when this returns, so the ports can be bound again at once.
    void stop() && {
        tcp.abort();
        udp.abort();
        tcp = {};
        udp = {};
    }
};

/// A running file follower.
struct FileSourceHandle {
    std::shared_ptr<std::atomic<bool>> stop_flag;
    runtime::TaskHandle task;

    /// Sets the stop flag and aborts the follower; nothing is read after this
    /// returns, and a last line held for its line feed is handed on as the
    /// follower ends.
    void stop() && {
        if (stop_flag)
            stop_flag->store(true);
        task.abort();
        task = {};
    }
};

}  // namespace tarnwick::server
