#pragma once
// The application's built-in configuration: identity, the start-up window,
// the page policy and the package information that the front end can query.
// Everything here is fixed when the program is built.

#include <array>
#include <string_view>

#include "update_settings.hpp"

namespace tarnwick::desktop {

inline constexpr std::string_view product_name = "Tarnwick";
inline constexpr std::string_view app_version = "1.0.3";
inline constexpr std::string_view app_identifier = "co.quillmere.tarnwick";
inline constexpr std::string_view app_description = "Desktop Log Viewer for Developers";

/// The origin every page of the program is served from.
inline constexpr std::string_view app_scheme = "tarnwick";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_origin = "tarnwick://localhost";

struct WindowConfig {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
};

inline constexpr WindowConfig main_window{"main", product_name, 1024, 768};

/// The application labels of the windows the front end knows.
inline constexpr std::array<std::string_view, 4> known_window_labels{
    "main", "pipeline-config", "pipeline-editor", "processor-editor"};

struct PolicyDirective {
    std::string_view name;
    std::array<std::string_view, 4> sources;  // empty entries unused
};

/// The page policy, directive by directive, in the order it is written.
inline constexpr std::array<PolicyDirective, 6> content_security_policy{{
    {"default-src", {"'self'"}},
    {"script-src", {"'self'", "'unsafe-inline'"}},
    {"style-src", {"'self'", "'unsafe-inline'"}},
    {"img-src", {"'self'", "data:", "blob:"}},
    {"font-src", {"'self'", "data:"}},
    {"connect-src", {"'self'", "https:", "ipc:", "tarnwick:"}},
}};

/// The packaging settings' icon files (under icons/), in their order, all
/// drawn from the logo; the first is also the default window icon.
inline constexpr std::array<std::string_view, 5> bundle_icons{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

/// The host of the update manifest and the key its packages are signed with
/// are build settings (TARNWICK_UPDATE_HOST, TARNWICK_UPDATE_PUBLIC_KEY),
/// empty by default: an empty host means the update check reports that there
/// is no update.
inline constexpr std::string_view update_host = TARNWICK_UPDATE_HOST;
/// Base64 of the minisign public key file.
inline constexpr std::string_view update_public_key = TARNWICK_UPDATE_PUBLIC_KEY;

}  // namespace tarnwick::desktop
