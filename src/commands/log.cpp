#include "commands/log.hpp"

#include "util/record.hpp"

namespace tarnwick::commands::log {

void clear_logs(command_api::ServerState& state, event::EventSink* events) {
    (void)state.log_store.clear_logs_with_mode(log_store::KeepPinned::Yes);
    state.aggregated_fields->set({});
    if (!events)
        return;
    try {
        events->emit(event::kFieldsAggregated,
                     event::make_payload(json::write_text(event::FieldsAggregated{})));
    } catch (const std::exception&) {
        // A failure to tell the front end changes nothing here.
    }
}

}  // namespace tarnwick::commands::log
