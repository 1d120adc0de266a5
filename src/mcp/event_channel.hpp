#pragma once
// The event channel of one event-stream session: bounded, many senders, one
// receiver (the stream). Sending waits while the channel is full and fails
// once the receiver is gone.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/spawn.hpp"

namespace tarnwick::mcp {

class EventChannel {
  public:
    static constexpr std::size_t kCapacity = 100;

    explicit EventChannel(const boost::asio::any_io_executor& executor)
        : channel_(executor, kCapacity) {}

    /// Queues one event in its stream form; false when the receiver is gone.
    runtime::Task<bool> send(std::string_view name, std::string_view data);

    /// The next event text; nothing once the channel is closed.
    runtime::Task<std::optional<std::string>> receive();

    /// Called by the receiver when the stream ends: pending and later sends fail.
    void close() { channel_.close(); }

    /// "event: NAME\ndata: DATA\n\n".
    static std::string format(std::string_view name, std::string_view data);

  private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>
        channel_;
};

}  // namespace tarnwick::mcp
