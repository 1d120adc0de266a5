#pragma once
// TCP, UDP and HTTP listeners: they frame what peers send into lines and send
// each line as a raw log entry into the sending end the caller hands over.
// Starting never fails for the caller: the task logs any problem with the
// address or the socket and ends. Aborting the returned handle stops the
// listener and closes its socket at once; accepted TCP connections run on
// until their peer closes them, unless the listener was started to close them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_handle.hpp"
#include "server/log_entry.hpp"
#include "server/server.hpp"
#include "util/clock.hpp"

namespace tarnwick::server {

using LogSender = runtime::Sender<log_entry::LogEntry>;
using LogReceiver = runtime::Receiver<log_entry::LogEntry>;

namespace listeners {

inline constexpr std::string_view kGlobalBindAddress = "127.0.0.1";

/// What stopping a TCP or HTTP listener does to the connections it accepted:
/// the global listeners leave them to their peers; a tab's source closes
/// them, so that its peers reconnect to whatever listens next.
enum class AcceptedOnStop { KeepOpen, Close };

/// A partial line that has waited more than 2 s by `clock` is sent as it is.
runtime::TaskHandle start_tcp_listener(
    runtime::Runtime& runtime, LogSender sender, std::uint16_t port, std::string_view bind_address,
    AcceptedOnStop on_stop = AcceptedOnStop::KeepOpen,
    std::shared_ptr<const util::Clock> clock = util::system_clock());
/// Datagrams are taken from the kernel in batches, from a receive buffer as
/// large as the system allows; the datagrams the kernel drops when it is full
/// are logged (the first time, then at most once a minute) and added to
/// `dropped` when one is given.
runtime::TaskHandle start_udp_listener(runtime::Runtime& runtime, LogSender sender,
                                       std::uint16_t port, std::string_view bind_address,
                                       std::shared_ptr<std::atomic<std::uint64_t>> dropped = {});
runtime::TaskHandle start_http_only(runtime::Runtime& runtime, LogSender sender, std::uint16_t port,
                                    std::string_view bind_address,
                                    AcceptedOnStop on_stop = AcceptedOnStop::KeepOpen);

/// A TCP and a UDP listener on 127.0.0.1.
ListenerHandles start_listeners(runtime::Runtime& runtime, LogSender sender, std::uint16_t tcp_port,
                                std::uint16_t udp_port);

}  // namespace listeners
}  // namespace tarnwick::server
