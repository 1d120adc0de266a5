#pragma once
// The application-wide menu as data, and what choosing one of its items
// does. The shell builds the GTK menu from this tree.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "event/event_sink.hpp"

namespace tarnwick::desktop {

enum class MenuItemKind { Custom, Separator, About, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll };

struct MenuItem {
    MenuItemKind kind;
    std::string id;
    std::string label;
    std::string accelerator;  // "CmdOrCtrl+Shift+]" form
};

struct Submenu {
    std::string title;
    std::vector<MenuItem> items;
};

const std::vector<Submenu>& app_menu();

struct SendMenuEvent {
    std::string name;
    event::Payload payload;  // "null" or a number
};
struct ToggleFullscreen {};
struct NoAction {};
using MenuAction = std::variant<SendMenuEvent, ToggleFullscreen, NoAction>;

/// What choosing the item with `id` does.
MenuAction menu_action(std::string_view id);

/// "CmdOrCtrl+Shift+]" in the GTK accelerator syntax ("<Primary><Shift>bracketright").
std::string gtk_accelerator(std::string_view accelerator);

}  // namespace tarnwick::desktop
