/*
 * Holds the menu tree, the table of predefined items and the mapping from a chosen item's id to
 * its action. The ids are the link between the parts: a custom id placed in the tree does
 * something only if menu_action also knows it, and otherwise yields NoAction. Predefined kinds
 * instead take their label, shortcut and editing command from the table. The accelerators in the
 * tree are in a neutral form that gtk_accelerator translates, while those in the table are already
 * in GTK syntax.
 */
#include "desktop/app_menu.hpp"

#include <array>

namespace tarnwick::desktop {
namespace {

MenuItem custom(std::string id, std::string label, std::string accelerator) {
    return {MenuItemKind::Custom, std::move(id), std::move(label), std::move(accelerator)};
}
MenuItem separator() {
    return {MenuItemKind::Separator, {}, {}, {}};
}
MenuItem predefined(MenuItemKind kind, std::string label = {}) {
    return {kind, {}, std::move(label), {}};
}

std::vector<Submenu> build_menu() {
    std::vector<Submenu> menu;
    menu.push_back({"Tarnwick",
                    {predefined(MenuItemKind::About, "Tarnwick"), separator(),
                     custom("settings", "Settings", "CmdOrCtrl+,"), separator(),
                     predefined(MenuItemKind::Quit)}});
    menu.push_back({"Edit",
                    {predefined(MenuItemKind::Undo), predefined(MenuItemKind::Redo), separator(),
                     predefined(MenuItemKind::Cut), predefined(MenuItemKind::Copy),
                     predefined(MenuItemKind::Paste), predefined(MenuItemKind::SelectAll),
                     separator(), custom("clear_logs", "Clear Logs", "CmdOrCtrl+K")}});
    menu.push_back({"View",
                    {custom("toggle_fullscreen", "Toggle Fullscreen", "F11"), separator(),
                     custom("toggle_autoscroll", "Toggle Auto Scroll", "CmdOrCtrl+Shift+S"),
                     custom("toggle_view_mode", "Switch List/Table View", "CmdOrCtrl+Shift+L")}});
    Submenu tab{"Tab",
                {custom("new_tab", "New Tab", "CmdOrCtrl+T"),
                 custom("close_tab", "Close Tab", "CmdOrCtrl+W"), separator(),
                 custom("next_tab", "Next Tab", "CmdOrCtrl+Shift+]"),
                 custom("prev_tab", "Previous Tab", "CmdOrCtrl+Shift+["), separator(),
                 custom("tab_settings", "Tab Settings...", "CmdOrCtrl+."), separator()}};
    // Stops at 9 because menu_action accepts exactly one digit from 1 to 9 after the prefix. For n
    // = 3 the item is "switch_tab_3", "Tab 3", "CmdOrCtrl+3".
    for (int n = 1; n <= 9; ++n) {
        auto digit = std::to_string(n);
        tab.items.push_back(custom("switch_tab_" + digit, "Tab " + digit, "CmdOrCtrl+" + digit));
    }
    menu.push_back(std::move(tab));
    return menu;
}

}  // namespace

const std::vector<Submenu>& app_menu() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<Submenu> menu = build_menu();
    return menu;
}

namespace {

// An empty last column marks the items that are not editing commands; page_sees_keys_first relies
// on it.
constexpr std::array<PredefinedItem, 8> kPredefinedItems{{
    {MenuItemKind::About, "about", "About", "", ""},
    {MenuItemKind::Quit, "quit", "Quit", "<Primary>q", ""},
    {MenuItemKind::Undo, "undo", "Undo", "<Primary>z", "Undo"},
    {MenuItemKind::Redo, "redo", "Redo", "<Primary><Shift>z", "Redo"},
    {MenuItemKind::Cut, "cut", "Cut", "<Primary>x", "Cut"},
    {MenuItemKind::Copy, "copy", "Copy", "<Primary>c", "Copy"},
    {MenuItemKind::Paste, "paste", "Paste", "<Primary>v", "Paste"},
    {MenuItemKind::SelectAll, "select_all", "Select All", "<Primary>a", "SelectAll"},
}};

}  // namespace

const PredefinedItem* predefined_item(MenuItemKind kind) {
    for (const auto& row : kPredefinedItems) {
        if (row.kind == kind)
            return &row;
    }
    return nullptr;
}

const PredefinedItem* predefined_item(std::string_view id) {
    for (const auto& row : kPredefinedItems) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

MenuAction menu_action(std::string_view id) {
    static constexpr std::array<std::string_view, 9> event_items{
        "settings",  "clear_logs", "toggle_autoscroll", "toggle_view_mode", "new_tab",
        "close_tab", "next_tab",   "prev_tab",          "tab_settings"};
    if (id == "toggle_fullscreen")
        return ToggleFullscreen{};
    for (auto item : event_items) {
        if (item == id) {
            // "toggle_view_mode" is sent as "menu-toggle-view-mode" with the payload null.
            std::string name = "menu-";
            for (char c : item)
                name += c == '_' ? '-' : c;
            return SendMenuEvent{std::move(name), event::make_payload("null")};
        }
    }
    constexpr std::string_view switch_prefix = "switch_tab_";
    // The length test comes first, so back() is never called on an empty id. "switch_tab_3" sends
    // the payload 3, while "switch_tab_0" and "switch_tab_12" fall through to NoAction.
    if (id.size() == switch_prefix.size() + 1 && id.starts_with(switch_prefix) &&
        id.back() >= '1' && id.back() <= '9')
        return SendMenuEvent{"menu-switch-tab", event::make_payload(std::string(1, id.back()))};
    return NoAction{};
}

// Custom items are judged by their action, predefined ones by their empty editing command. A
// separator has no row and answers false; About answers true but has no accelerator.
bool page_sees_keys_first(const MenuItem& item) {
    if (item.kind == MenuItemKind::Custom)
        return std::holds_alternative<ToggleFullscreen>(menu_action(item.id));
    const PredefinedItem* row = predefined_item(item.kind);
    return row != nullptr && row->editing_command.empty();
}

std::string gtk_accelerator(std::string_view accelerator) {
    std::string out;
    while (true) {
        // Each pass strips one modifier, up to the next plus sign. "CmdOrCtrl++" leaves "+", where
        // the loop stops so that the table below can turn it into "plus".
        auto plus = accelerator.find('+');
        // A lone "+" key would follow another "+"; no item of ours uses it.
        if (plus == std::string_view::npos || plus + 1 == accelerator.size())
            break;
        auto modifier = accelerator.substr(0, plus);
        // A modifier word outside these four adds nothing to the result.
        if (modifier == "CmdOrCtrl" || modifier == "Ctrl") {
            out += "<Primary>";
        } else if (modifier == "Shift") {
            out += "<Shift>";
        } else if (modifier == "Alt") {
            out += "<Alt>";
        }
        accelerator.remove_prefix(plus + 1);
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> keys{
        {{",", "comma"},
         {".", "period"},
         {"]", "bracketright"},
         {"[", "bracketleft"},
         {"+", "plus"}}};
    for (const auto& [symbol, name] : keys) {
        if (accelerator == symbol)
            return out + std::string(name);
    }
    // Capitals become lower case because Shift is written as its own modifier: "CmdOrCtrl+T" gives
    // "<Primary>t".
    if (accelerator.size() == 1 && accelerator[0] >= 'A' && accelerator[0] <= 'Z')
        return out + static_cast<char>(accelerator[0] - 'A' + 'a');
    // Digits and names such as "F11" pass unchanged, and an empty accelerator stays empty.
    return out + std::string(accelerator);
}

}  // namespace tarnwick::desktop
