/*
 * Answers the front end's detection commands by locking the tab manager, looking the tab up and
 * reading or changing its detection state. Commands that change the state emit a status event
 * before they give up the lock; a failed lock or lookup returns its error and sends nothing. The
 * detection run is different: it becomes a task with its own copy of the services, and takes the
 * lock step by step.
 */
#include "commands/auto_detect.hpp"

#include <boost/json/array.hpp>

#include "commands/answer_task.hpp"
#include "commands/auto_detect_run.hpp"
#include "commands/held_tab_manager.hpp"
#include "util/record.hpp"

namespace tarnwick::commands::auto_detect {

namespace {

namespace ad = tabs::auto_detect;

// Does nothing without an event sink, so a command still changes the tab and answers when there is
// nowhere to send the status.
void emit_status(const CommandCall& call, const std::string& tab_id, ad::AutoDetectStatus status) {
    if (call.services.events)
        call.services.events->emit(ad::kStatusChangedEvent,
                                   event::make_payload(json::write_text(
                                       ad::AutoDetectStatusChanged{tab_id, std::move(status)})));
}

// Changes the tab's detection state, then reads the tab again and tells the
// front end its status; the lock is held throughout.
template <class Change>
CommandResult change_and_emit(CommandCall& call, const std::string& tab_id, Change change) {
    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(call.services.tab_manager));
    {
        TARNWICK_TRY_ASSIGN(auto tab, manager->get_context(tab_id));
        change(tab);
    }
    // The context used for the change is gone by now. A fresh one reads the status that results,
    // and it is sent even if the change left it as it was.
    TARNWICK_TRY_ASSIGN(auto tab, manager->get_context(tab_id));
    emit_status(call, tab_id, tab.get_auto_detect_status());
    return boost::json::value(nullptr);
}

}  // namespace

CommandResult get_unparsed_logs(CommandCall& call, std::string tab_id,
                                std::optional<std::uint64_t> limit) {
    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto tab, manager->get_context(tab_id));
    // Without a limit from the front end, at most 20 samples are asked for.
    const auto samples =
        tab.get_unparsed_samples(static_cast<std::size_t>(limit.value_or(kDefaultUnparsedLimit)));
    boost::json::array out;
    out.reserve(samples.size());
    for (const auto& s : samples)
        out.emplace_back(s);
    return boost::json::value(std::move(out));
}

CommandResult get_auto_detect_status(CommandCall& call, std::string tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto tab, manager->get_context(tab_id));
    return json::to_answer(tab.get_auto_detect_status());
}

CommandResult set_auto_detect_enabled(CommandCall& call, std::string tab_id, bool enabled) {
    return change_and_emit(call, tab_id, [enabled](const tabs::TabContext& tab) {
        tab.set_auto_detect_enabled(enabled);
    });
}

CommandResult clear_auto_detect_history(CommandCall& call, std::string tab_id) {
    return change_and_emit(call, tab_id,
                           [](const tabs::TabContext& tab) { tab.clear_auto_detect_history(); });
}

CommandResult cancel_auto_detect(CommandCall& call, std::string tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, HeldTabManager::lock(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto tab, manager->get_context(tab_id));
    tab.reset_auto_detect();
    emit_status(call, tab_id, ad::status::Idle{});
    return boost::json::value(nullptr);
}

void trigger_auto_detect(CommandCall& call, command_api::Answer answer, std::string tab_id,
                         std::optional<std::string> parser_type,
                         std::optional<llm::LlmProviderParams> llm_config) {
    // The run dereferences the parser state with no check of its own, so a missing one has to be
    // answered here, before a task exists.
    if (!call.services.parser_state) {
        answer(Err{command_api::no_application_state(call.name)});
        return;
    }
    DetectionServices services{call.services.tab_manager, call.services.events,
                               call.services.parser_state};
    // The lambda owns its arguments and holds the services by value, so nothing in it refers to
    // `call`. It is mutable because the arguments are moved out of it, which also makes it good
    // for one run only.
    answer_from_task(
        call, std::move(answer),
        [services, tab_id = std::move(tab_id), parser_type = std::move(parser_type),
         llm_config = std::move(llm_config)]() mutable -> runtime::Task<CommandResult> {
            TARNWICK_CO_TRY_ASSIGN(
                const auto result,
                co_await auto_detect::trigger_auto_detect(
                    services, std::move(tab_id), std::move(parser_type), std::move(llm_config)));
            co_return json::to_answer(result);
        });
}

}  // namespace tarnwick::commands::auto_detect
