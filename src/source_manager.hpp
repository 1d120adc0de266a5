#pragma once
// Shares one running log source among every tab that subscribes to it. The
// first subscriber of a source makes the manager check the port or the path,
// start the listener or the file follower feeding the source's own channel,
// and spawn its multiplexer task, which copies each line to every
// subscriber's input channel tagged with the source string. The last
// unsubscribe stops the source, freeing its port at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log_source.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "server/log_entry.hpp"
#include "util/result.hpp"

namespace tarnwick::source_manager {

using TabSender = runtime::Sender<server::log_entry::SourcedLogEntry>;

class SourceManager {
  public:
    /// An empty registry; ids start at source_1. Copies share the registry.
    explicit SourceManager(runtime::Runtime& runtime);

    /// "source_" and the next number; ids are never reused.
    std::string generate_id();

    /// Joins `tab_id` to the source, starting it if it is not running. Never
    /// waits on anything, so it is a plain call from any thread. Fails with
    /// "TCP port {port} is already in use" (UDP, HTTP alike), "File does not
    /// exist: {path}", "{path} is not a regular file" or "Failed to start file
    /// source: {path}".
    Result<LogSource> subscribe(const LogSourceType& type, const std::string& tab_id,
                                TabSender sender);

    /// Removes the tab from the source; the last one out stops it. A source
    /// that is not registered is not an error.
    Result<void> unsubscribe(const LogSourceType& type, std::string_view tab_id);

    /// Every registered source the tab is subscribed to (in no set order).
    std::vector<LogSource> get_tab_sources(std::string_view tab_id) const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

/// Whether a listener could bind the port now: for "127.0.0.1" both
/// 127.0.0.1 and [::1] are tested; "tcp" and "http" test TCP, "udp" UDP, any
/// other or no protocol both. An address that is not an IP literal (a host
/// name, IPv6 without brackets) is never available.
bool is_port_available_for_protocol(std::string_view bind_address, std::uint16_t port,
                                    std::optional<std::string_view> protocol);

}  // namespace tarnwick::source_manager
