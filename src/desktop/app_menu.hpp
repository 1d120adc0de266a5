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

/// What a predefined item is, one row per kind but Custom and Separator.
struct PredefinedItem {
    MenuItemKind kind;
    /// The action's id after "predefined:".
    std::string_view id;
    /// The shown label; the About item's own label follows it.
    std::string_view label;
    /// In GTK syntax; empty for none.
    std::string_view accelerator;
    /// The web view's editing command it runs ("Copy"); empty for the
    /// application's own items. The web view handles an editing item's keys
    /// itself, so no application accelerator takes them from the page.
    std::string_view editing_command;
};

/// The row of `kind`, or nothing for Custom and Separator.
const PredefinedItem* predefined_item(MenuItemKind kind);
/// The row whose action id is `id`, or nothing.
const PredefinedItem* predefined_item(std::string_view id);

struct SendMenuEvent {
    std::string name;
    event::Payload payload;  // "null" or a number
};
struct ToggleFullscreen {};
struct NoAction {};
using MenuAction = std::variant<SendMenuEvent, ToggleFullscreen, NoAction>;

/// What choosing the item with `id` does.
MenuAction menu_action(std::string_view id);

/// Whether the page sees the keys of `item` before they act: the items the
/// shell carries out itself (Quit, full screen), whose keys no menu event
/// hands to the page. The shell acts on such a key only once the page has
/// left it, so the shortcut editor can capture it as it captures any key.
bool page_sees_keys_first(const MenuItem& item);

/// "CmdOrCtrl+Shift+]" in the GTK accelerator syntax ("<Primary><Shift>bracketright").
std::string gtk_accelerator(std::string_view accelerator);

}  // namespace tarnwick::desktop
