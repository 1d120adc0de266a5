#pragma once
// The declarative table of every command the front end can call: its name,
// where it runs, its JSON arguments in binding order and its body. Binding
// stops at the first argument that fails; a command whose body is not part of
// this build binds its arguments and then answers that it is not available.
// A body answers by returning its result, or, when it waits on something that
// must not hold a runtime worker (a network peer), through the
// `command_api::Answer` it is handed.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "command_api/command_args.hpp"
#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"

namespace tarnwick::lib {

/// Synchronous commands run on the thread that delivered the call (the
/// window's main thread); asynchronous ones on a runtime worker. Offloaded
/// commands are synchronous by contract but read a whole file or pass over a
/// whole store, so they too run on a worker and never hold up the window.
enum class Mode : std::uint8_t { Sync, Async, Offloaded };

struct ArgDecl {
    command_api::ArgShape shape;
    std::string_view record_name;
};

struct CommandEntry;
using Invoke = void (*)(command_api::CommandCall&, const command_api::Payload&, const CommandEntry&,
                        command_api::Answer&);

struct CommandEntry {
    std::string_view name;
    Mode mode;
    std::vector<ArgDecl> args;
    Invoke invoke;
    /// False while the command's body is not part of this build.
    bool available;
};

/// The entry named exactly `name` (byte for byte), or none.
const CommandEntry* find_command(std::string_view name);
/// Every entry, in table order.
std::span<const CommandEntry> all_commands();

// ---------------------------------------------------------------------------
// Building rows.

namespace detail {

template <auto Body, class... Ts>
constexpr bool answers_later() {
    if constexpr (std::is_same_v<decltype(Body), std::nullptr_t>)
        return false;
    else
        return std::is_invocable_v<decltype(Body), command_api::CommandCall&, command_api::Answer,
                                   Ts...>;
}

template <auto Body, class... Ts>
void bind_and_run(command_api::CommandCall& call, const command_api::Payload& payload,
                  const CommandEntry& entry, command_api::Answer& answer) {
    std::tuple<std::optional<Ts>...> bound;
    std::string error;
    const bool bound_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            using T = std::tuple_element_t<I, std::tuple<Ts...>>;
            const ArgDecl& decl = entry.args[I];
            auto value = command_api::bind_arg<T>(
                payload, entry.name, command_api::Arg<T>{decl.shape.key, decl.record_name});
            if (!value) {
                error = std::move(value).error();
                return false;
            }
            std::get<I>(bound).emplace(std::move(*value));
            return true;
        }() && ...);
    }
    (std::index_sequence_for<Ts...>{});
    if (!bound_all) {
        answer(Err{std::move(error)});
        return;
    }
    if constexpr (std::is_same_v<decltype(Body), std::nullptr_t>) {
        (void)call;
        answer(Err{command_api::not_available(entry.name)});
    } else if constexpr (answers_later<Body, Ts...>()) {
        std::apply([&](auto&... value) { Body(call, std::move(answer), std::move(*value)...); },
                   bound);
    } else {
        answer(std::apply([&](auto&... value) { return Body(call, std::move(*value)...); }, bound));
    }
}

}  // namespace detail

/// A row: `command<&body>("name", Mode::Sync, text("tabId"), ...)`, or
/// `command<nullptr>(...)` while the body is not built.
template <auto Body, class... Ts>
CommandEntry command(std::string_view name, Mode mode, command_api::Arg<Ts>... args) {
    // A synchronous call is answered before dispatch returns; offloaded ones
    // run on a worker as asynchronous ones do.
    if (detail::answers_later<Body, Ts...>() && mode == Mode::Sync)
        throw std::logic_error("a command that answers later must run on a worker");
    return CommandEntry{name,
                        mode,
                        {ArgDecl{command_api::shape_of(args), args.record_name}...},
                        &detail::bind_and_run<Body, Ts...>,
                        !std::is_same_v<decltype(Body), std::nullptr_t>};
}

constexpr command_api::Arg<std::string> text(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<std::optional<std::string>> opt_text(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<bool> flag(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<std::optional<bool>> opt_flag(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<std::uint64_t> count(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<std::optional<std::uint64_t>> opt_count(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<std::uint16_t> port(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<double> number(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<Uuid> identifier(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<std::vector<std::string>> text_list(std::string_view key) {
    return {key};
}
constexpr command_api::Arg<std::optional<boost::json::value>> json_value(std::string_view key) {
    return {key};
}
template <class T>
constexpr command_api::Arg<T> record(std::string_view key, std::string_view name) {
    return {key, name};
}
template <class T>
constexpr command_api::Arg<std::optional<T>> opt_record(std::string_view key,
                                                        std::string_view name) {
    return {key, name};
}

}  // namespace tarnwick::lib
