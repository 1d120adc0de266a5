#pragma once
// The permission grant of the windows: which desktop-service commands
// ("plugin:" service "|" command) may be called, and from which window. The
// application's own commands are not subject to it. Fixed at build time.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick::desktop {

/// Whether the calling page was served from the embedded front end.
enum class PageOrigin { Local, Remote };

struct AppCommand {
    std::string_view name;
};
struct ServiceCommand {
    std::string_view service;
    std::string_view command;
};
struct Refused {
    std::string message;
};
using CallDecision = std::variant<AppCommand, ServiceCommand, Refused>;

/// Decides one call from the window labelled `window_label`.
CallDecision decide_call(std::string_view name, std::string_view window_label, PageOrigin origin);

/// Whether the grant lists the full command key.
bool is_granted_key(std::string_view key);
std::size_t granted_key_count();

/// The opener's scope: only mail, telephone and web links are opened.
bool opener_allows_url(std::string_view url);

std::string not_allowed_text(std::string_view name);
std::string not_found_text(std::string_view name);

}  // namespace tarnwick::desktop
