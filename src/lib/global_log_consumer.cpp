/*
 * Takes log entries off a channel one at a time and passes each through the optional file writer,
 * a conversion to JSON, the log store and, when the interval has passed, a new field aggregation.
 * The stages and shared state they use travel together in GlobalLogConsumerParts, filled from
 * ServerState before the thread starts. One thread handles the entries, so they are stored in the
 * order received.
 */
#include "lib/global_log_consumer.hpp"

#include <spdlog/spdlog.h>

#include "query_engine/field_aggregation.hpp"
#include "util/json_writer.hpp"
#include "util/record.hpp"

namespace tarnwick::lib {

// Leaves write_log and aggregate empty, which the consumer accepts: without the first nothing is
// written, without the second an empty AggregatedFields is published.
GlobalLogConsumerParts consumer_parts(const command_api::ServerState& state,
                                      std::shared_ptr<event::EventSink> events) {
    GlobalLogConsumerParts parts;
    parts.log_store = state.log_store;
    parts.aggregated_fields = state.aggregated_fields;
    parts.last_aggregation = state.last_aggregation;
    parts.aggregation_interval = state.aggregation_interval;
    parts.events = std::move(events);
    return parts;
}

GlobalLogConsumerParts global_consumer_parts(const command_api::ServerState& state,
                                             std::shared_ptr<event::EventSink> events) {
    GlobalLogConsumerParts parts = consumer_parts(state, std::move(events));
    // The lambda holds its own copy of state.log_writer, because it runs on the consumer's thread
    // long after the reference to state may have ended. The lock spans the whole write.
    parts.write_log = [writer = state.log_writer](const server::log_entry::LogEntry& entry) {
        std::lock_guard lock(writer->mutex);
        return writer->value.write_log(entry);
    };
    parts.aggregate = [](const std::vector<boost::json::value>& values) {
        static const query_engine::TextSet no_hidden_fields;
        return query_engine::perform_field_aggregation(values, no_hidden_fields, "message");
    };
    return parts;
}

namespace {

// The entry is not needed after this, so its texts move into the value.
boost::json::value entry_value(server::log_entry::LogEntry&& entry) {
    // The entry may already be partly moved from when this throws, so the fallback uses fixed text
    // and none of its content. The store still gains one value per entry.
    try {
        return std::move(entry).into_object();
    } catch (const std::exception&) {
        boost::json::object fallback;
        fallback["Plain"] = "Failed to serialize log";
        return fallback;
    }
}

// Both locks are held through the comparison, last_aggregation first; code that takes both must
// keep that order to avoid a deadlock. With an interval of 5 s and a last run at 100 s, an entry
// at 104 s gives false and one at 105 s gives true.
bool aggregation_due(const GlobalLogConsumerParts& parts) {
    std::lock_guard last_lock(parts.last_aggregation->mutex);
    std::lock_guard interval_lock(parts.aggregation_interval->mutex);
    return parts.clock->steady_now() - parts.last_aggregation->value >=
           parts.aggregation_interval->value;
}

void aggregate_and_emit(const GlobalLogConsumerParts& parts) {
    event::AggregatedFields fields = parts.aggregate
                                         ? parts.aggregate(parts.log_store.get_all_logs())
                                         : event::AggregatedFields{};
    parts.aggregated_fields->set(fields);
    // Read after the aggregation, so the interval counts from its end and a slow run does not make
    // the next entry due at once.
    parts.last_aggregation->set(parts.clock->steady_now());
    if (!parts.events)
        return;
    // Caught here so that a failed event costs one notification; further up, the exception would
    // end the consumer loop.
    try {
        parts.events->emit(event::kFieldsAggregated,
                           event::make_payload(json::write_text(
                               event::FieldsAggregated{std::nullopt, std::move(fields)})));
    } catch (const std::exception& e) {
        SPDLOG_ERROR("failed to emit aggregation: {}", e.what());
    }
}

}  // namespace

void consume_global_entry(server::log_entry::LogEntry entry, GlobalLogConsumerParts& parts) {
    // A failure is logged by the writer ("Failed to write log to file: …"),
    // not once per line.
    if (parts.write_log)
        (void)parts.write_log(entry);
    // Conversion consumes the entry, so write_log has to come before it. The value is in turn
    // moved into the store, so the debug text has to come before that.
    boost::json::value value = entry_value(std::move(entry));
    if (spdlog::should_log(spdlog::level::debug))
        SPDLOG_DEBUG("-----got log: {}", json::to_text(value));
    parts.log_store.add_log(std::move(value));
    if (aggregation_due(parts))
        aggregate_and_emit(parts);
}

void global_log_consumer(server::LogReceiver receiver, GlobalLogConsumerParts parts) {
    while (auto entry = receiver.receive_blocking())
        consume_global_entry(std::move(*entry), parts);
}

void start_global_log_consumer(server::LogReceiver receiver, GlobalLogConsumerParts parts) {
    // The lambda is mutable because it moves its captures out. The catch keeps a standard
    // exception from leaving the thread function, which would terminate the process.
    std::thread([receiver = std::move(receiver), parts = std::move(parts)]() mutable {
        try {
            global_log_consumer(std::move(receiver), std::move(parts));
        } catch (const std::exception& e) {
            SPDLOG_ERROR("global log consumer ended: {}", e.what());
        }
    }).detach();
}

}  // namespace tarnwick::lib
