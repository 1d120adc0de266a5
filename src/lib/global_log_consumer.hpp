#pragma once
// The consumer of the global log channel: pipes each entry to the global
// writer, keeps it in the global store and, at most once per aggregation
// interval and only when an entry arrives, re-aggregates the store's fields
// and sends "fields-aggregated" with a null tab id. It blocks while it waits,
// so it owns a thread of its own.

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "command_api/server_state.hpp"
#include "event/event_sink.hpp"
#include "event/payloads.hpp"
#include "server/listeners.hpp"
#include "util/clock.hpp"
#include "util/result.hpp"

namespace tarnwick::lib {

struct GlobalLogConsumerParts {
    /// Writes the entry while piping is on (under the writer's lock); an
    /// error is logged and the entry is still stored.
    std::function<Result<void>(const server::log_entry::LogEntry&)> write_log;
    log_store::LogStore log_store{1};
    command_api::Locked<event::AggregatedFields> aggregated_fields;
    command_api::Locked<util::SteadyTime> last_aggregation;
    std::shared_ptr<tabs::AggregationInterval> aggregation_interval;
    /// The field aggregation over every stored value (no hidden fields,
    /// message field "message").
    std::function<event::AggregatedFields(const std::vector<boost::json::value>&)> aggregate;
    std::shared_ptr<event::EventSink> events;
    std::shared_ptr<const util::Clock> clock = util::system_clock();
};

/// The parts taken from the shared state; `write_log` and `aggregate` are the
/// caller's.
GlobalLogConsumerParts consumer_parts(const command_api::ServerState& state,
                                      std::shared_ptr<event::EventSink> events);

/// The parts of the running application: the global writer under its lock
/// and the field aggregation of the query engine.
GlobalLogConsumerParts global_consumer_parts(const command_api::ServerState& state,
                                             std::shared_ptr<event::EventSink> events);

/// Runs on the calling thread until every sender of the channel is gone.
void global_log_consumer(server::LogReceiver receiver, GlobalLogConsumerParts parts);

/// Handles one entry (steps 2 to 7 of the loop); exposed for tests.
void consume_global_entry(server::log_entry::LogEntry entry, GlobalLogConsumerParts& parts);

/// Starts the consumer on a thread of its own and detaches it: it runs for
/// the rest of the process (or until the channel disconnects).
void start_global_log_consumer(server::LogReceiver receiver, GlobalLogConsumerParts parts);

}  // namespace tarnwick::lib
