#include "lib/backend_contract.hpp"

#include <map>
#include <variant>
#include <vector>

#include "desktop/app_menu.hpp"
#include "desktop/service_table.hpp"
#include "lib/command_table.hpp"

namespace tarnwick::lib {
namespace {

using command_api::ArgKind;

std::string_view kind_name(ArgKind kind) {
    switch (kind) {
        case ArgKind::Text:
            return "text";
        case ArgKind::Flag:
            return "flag";
        case ArgKind::Count:
            return "count";
        case ArgKind::Port:
            return "port";
        case ArgKind::Number:
            return "number";
        case ArgKind::Identifier:
            return "id";
        case ArgKind::TextList:
            return "texts";
        case ArgKind::JsonValue:
            return "json";
        case ArgKind::Record:
            return "record";
    }
    return "json";
}

constexpr std::string_view header =
    "// Generated from the backend's command table and desktop service table; do not edit.\n"
    "// Written again by: TARNWICK_WRITE_CONTRACT=1 build/sanitize/tests/tarnwick_tests "
    "--gtest_filter='BackendContract.*'\n"
    "\n"
    "/**\n"
    " * Each command's arguments, key to kind: \"text\", \"flag\", \"count\", \"port\", "
    "\"number\",\n"
    " * \"id\", \"texts\", \"json\" or \"record\"; a trailing \"?\" marks an optional one.\n"
    " */\n";

constexpr std::string_view footer =
    "\n"
    "export type CommandName = keyof typeof COMMANDS;\n"
    "export type ServiceName = keyof typeof SERVICES;\n"
    "export type ServiceCommand<S extends ServiceName = ServiceName> = (typeof "
    "SERVICES)[S][number];\n";

}  // namespace

std::string backend_contract_typescript() {
    std::string out(header);
    out += "export const COMMANDS = {\n";
    // Table order groups the commands by subsystem; the module lists them by name.
    std::map<std::string_view, const CommandEntry*> commands;
    for (const auto& entry : all_commands())
        commands.emplace(entry.name, &entry);
    for (const auto& [name, entry] : commands) {
        out += "    ";
        out += name;
        out += ": {";
        for (std::size_t i = 0; i < entry->args.size(); ++i) {
            const auto& shape = entry->args[i].shape;
            out += i == 0 ? " " : ", ";
            out += shape.key;
            out += ": \"";
            out += kind_name(shape.kind);
            if (shape.need == command_api::Need::Optional)
                out += '?';
            out += '"';
        }
        out += entry->args.empty() ? "},\n" : " },\n";
    }
    out +=
        "} as const;\n\n/** Each desktop service's commands, called as \"plugin:\" service \"|\" "
        "command. */\n";
    out += "export const SERVICES = {\n";
    std::map<std::string, std::vector<std::string>> services;
    for (const auto& row : desktop::ServiceTable::commands()) {
        const auto bar = row.find('|');
        services[row.substr(0, bar)].push_back(row.substr(bar + 1));
    }
    for (const auto& [service, names] : services) {
        out += "    \"";
        out += service;
        out += "\": [";
        for (std::size_t i = 0; i < names.size(); ++i) {
            out += i == 0 ? "\"" : ", \"";
            out += names[i];
            out += '"';
        }
        out += "],\n";
    }
    out +=
        "} as const;\n\n/** The application menu's items that send an event to the pages, with "
        "what it carries. */\n";
    out += "export const MENU_ITEMS = [\n";
    for (const auto& submenu : desktop::app_menu()) {
        for (const auto& item : submenu.items) {
            auto action = desktop::menu_action(item.id);
            const auto* send = std::get_if<desktop::SendMenuEvent>(&action);
            if (item.kind != desktop::MenuItemKind::Custom || send == nullptr)
                continue;
            out += "    { item: \"" + item.id + "\", event: \"" + send->name +
                   "\", payload: " + *send->payload + " },\n";
        }
    }
    out += "] as const;\n";
    out += footer;
    return out;
}

}  // namespace tarnwick::lib
