/*
 * Joins tabs to log sources, takes them off again and lists what is joined, with the source
 * manager and the tab's own context each keeping a record that add and remove change together. The
 * four source commands give up before they touch the tab manager if no source manager is running;
 * closing a tab works without one. Adding or removing goes to the source manager first, then to
 * the context, and last to the front end as an event, so a failed step leaves the later ones
 * undone.
 */
#include "commands/tab_sources.hpp"

#include <spdlog/spdlog.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "commands/tab.hpp"
#include "source_manager.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::commands::tab {

namespace {

std::string no_sources(std::string_view command) {
    return command_api::not_available(command) + ": no source manager is running";
}

// A tab lists each description it subscribed to once; equal descriptions
// write the same text.
tabs::Subscription subscription_of(const source_manager::LogSourceType& type) {
    // Adding and removing both convert through here, so the value removed is built the same way as
    // the one added.
    return type;
}

// The payload is the tab id as a quoted JSON string and nothing about the source, so a listener
// has to ask for the list again. Without an event sink the command still succeeds silently.
void announce_source_change(command_api::CommandCall& call, const std::string& tab_id) {
    if (!call.services.events)
        return;
    std::string payload;
    json::append_quoted(payload, tab_id);
    call.services.events->emit(kSourceChanged, event::make_payload(std::move(payload)));
}

}  // namespace

command_api::CommandResult add_tab_source(command_api::CommandCall& call, std::string tab_id,
                                          source_manager::LogSourceType source_type) {
    auto* sources = call.services.source_manager;
    if (!sources)
        return Err{no_sources(call.name)};
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto context, manager.get_context(tab_id));
    spdlog::info("Subscribing tab {} to source {}", tab_id,
                 source_manager::debug_text(source_type));
    // A refused subscription returns here, before the context records it or the event goes out.
    TARNWICK_TRY_ASSIGN(auto source, sources->subscribe(source_type, tab_id, context.sender()));
    context.add_subscription(subscription_of(source_type));
    announce_source_change(call, tab_id);
    return json::to_answer(source);
}

command_api::CommandResult remove_tab_source(command_api::CommandCall& call, std::string tab_id,
                                             source_manager::LogSourceType source_type) {
    auto* sources = call.services.source_manager;
    if (!sources)
        return Err{no_sources(call.name)};
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    TARNWICK_TRY_ASSIGN(auto context, manager.get_context(tab_id));
    TARNWICK_TRY(sources->unsubscribe(source_type, tab_id));
    context.remove_subscription(subscription_of(source_type));
    announce_source_change(call, tab_id);
    return boost::json::value(nullptr);
}

command_api::CommandResult list_tab_sources(command_api::CommandCall& call, std::string tab_id) {
    auto* sources = call.services.source_manager;
    if (!sources)
        return Err{no_sources(call.name)};
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    // The check makes an unknown id an error instead of passing it on to the source manager.
    if (!manager.has_tab(tab_id))
        return Err{"Tab " + tab_id + " not found"};
    return json::to_answer(sources->get_tab_sources(tab_id));
}

command_api::CommandResult get_all_tab_sources(command_api::CommandCall& call) {
    auto* sources = call.services.source_manager;
    if (!sources)
        return Err{no_sources(call.name)};
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    std::vector<tabs::TabInfo> out;
    for (const auto& id : manager.list_tabs()) {
        auto context = manager.get_context(id);
        if (!context)
            continue;  // closed meanwhile
        out.push_back(
            {id, context->get_name(), context->get_stats(), sources->get_tab_sources(id)});
    }
    return json::to_answer(out);
}

// Sends no source-changed event, unlike remove_tab_source.
command_api::CommandResult close_tab(command_api::CommandCall& call, std::string tab_id) {
    TARNWICK_TRY_ASSIGN(auto manager, lock_tab_manager(call.services.tab_manager));
    if (!manager.has_tab(tab_id))
        return Err{"Tab " + tab_id + " not found"};
    if (auto* sources = call.services.source_manager) {
        for (const auto& source : sources->get_tab_sources(tab_id)) {
            // A failed unsubscribe is only logged and the loop goes on, so one source cannot keep
            // the tab open.
            if (auto left = sources->unsubscribe(source.source_type, tab_id); !left)
                spdlog::warn("Failed to unsubscribe tab {} from {}: {}", tab_id, source.id,
                             left.error());
        }
    }
    TARNWICK_TRY(manager.close_tab(tab_id));
    return boost::json::value(nullptr);
}

}  // namespace tarnwick::commands::tab
