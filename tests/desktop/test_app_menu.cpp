/*
 * Checks the menu as plain data and functions, without opening a window. app_menu() gives the
 * tree, menu_action() turns an item's id into what happens on a click, gtk_accelerator() rewrites
 * its keys, and predefined_item() finds the fixed row behind a standard item. The tests also tie
 * these together by walking the tree and looking up each item's kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/app_menu.hpp"

using namespace tarnwick::desktop;

// Ids are matched exactly, including case, so "Settings" does nothing. The digit of a tab id
// becomes the payload: switch_tab_5 sends menu-switch-tab with "5". 0 and 10 lie outside 1 to 9
// and give no action, and neither does "copy", which is a predefined item.
TEST(AppMenu, ItemsSendTheirEventsAndFullScreenStaysInTheBackend) {
    struct Case {
        const char* id;
        const char* event;  // nullptr: no event
        const char* payload;
    };
    const Case cases[] = {
        {"settings", "menu-settings", "null"},
        {"clear_logs", "menu-clear-logs", "null"},
        {"toggle_autoscroll", "menu-toggle-autoscroll", "null"},
        {"toggle_view_mode", "menu-toggle-view-mode", "null"},
        {"new_tab", "menu-new-tab", "null"},
        {"close_tab", "menu-close-tab", "null"},
        {"next_tab", "menu-next-tab", "null"},
        {"prev_tab", "menu-prev-tab", "null"},
        {"tab_settings", "menu-tab-settings", "null"},
        {"switch_tab_1", "menu-switch-tab", "1"},
        {"switch_tab_5", "menu-switch-tab", "5"},
        {"switch_tab_9", "menu-switch-tab", "9"},
        {"switch_tab_0", nullptr, nullptr},
        {"switch_tab_10", nullptr, nullptr},
        {"copy", nullptr, nullptr},
        {"Settings", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto action = menu_action(c.id);
        if (c.event == nullptr) {
            EXPECT_TRUE(std::holds_alternative<NoAction>(action)) << c.id;
            continue;
        }
        auto* send = std::get_if<SendMenuEvent>(&action);
        ASSERT_NE(send, nullptr) << c.id;
        EXPECT_EQ(send->name, c.event);
        // Items without an argument still carry a payload, the JSON text "null", so the pointer
        // can be followed for every event in the table.
        EXPECT_EQ(*send->payload, c.payload);
    }
    // Kept out of the table because it yields its own action type and not an event.
    EXPECT_TRUE(std::holds_alternative<ToggleFullscreen>(menu_action("toggle_fullscreen")));
}

TEST(AppMenu, TreeHasFourSubmenusWithTheirAccelerators) {
    const auto& menu = app_menu();
    // Stops the test before the indexing below if a submenu is missing.
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].title, "Tarnwick");
    EXPECT_EQ(menu[1].title, "Edit");
    EXPECT_EQ(menu[2].title, "View");
    EXPECT_EQ(menu[3].title, "Tab");
    EXPECT_EQ(menu[0].items.size(), 5u);
    EXPECT_EQ(menu[1].items.size(), 9u);
    EXPECT_EQ(menu[2].items.size(), 4u);
    ASSERT_EQ(menu[3].items.size(), 17u);
    // Position 12 pins the order as well as the content: an item added or removed before it in the
    // Tab menu shifts this check.
    EXPECT_EQ(menu[3].items[12].id, "switch_tab_5");
    EXPECT_EQ(menu[3].items[12].label, "Tab 5");
    EXPECT_EQ(menu[3].items[12].accelerator, "CmdOrCtrl+5");
    EXPECT_EQ(menu[0].items[0].label, "Tarnwick");
}

// The shell's own items (Quit, full screen) have no event to hand their keys
// to the page, so the page sees those keys first; every other item's keys
// come to the page as its event, and the editing keys are the web view's.
TEST(AppMenu, OnlyTheItemsTheShellCarriesOutLetThePageSeeTheirKeysFirst) {
    std::vector<std::string> first;
    for (const auto& submenu : app_menu()) {
        for (const auto& item : submenu.items) {
            // Custom items have their own id, while the others take it from their predefined row.
            // A separator has no such row, so following the pointer here relies on
            // page_sees_keys_first() being false for separators.
            if (page_sees_keys_first(item))
                first.push_back(item.kind == MenuItemKind::Custom
                                    ? item.id
                                    : std::string(predefined_item(item.kind)->id));
        }
    }
    // The order is that of walking the submenus, so moving one of these items in the menu changes
    // the expected list.
    EXPECT_EQ(first, (std::vector<std::string>{"about", "quit", "toggle_fullscreen"}));
}

// CmdOrCtrl becomes <Primary>, letters turn to lower case and punctuation is replaced by its key
// name, while digits and F11 stay as they are. So CmdOrCtrl+Shift+] becomes
// <Primary><Shift>bracketright.
TEST(AppMenu, AcceleratorsTranslateToGtkSyntax) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"CmdOrCtrl+,", "<Primary>comma"},
        {"CmdOrCtrl+K", "<Primary>k"},
        {"F11", "F11"},
        {"CmdOrCtrl+Shift+S", "<Primary><Shift>s"},
        {"CmdOrCtrl+Shift+]", "<Primary><Shift>bracketright"},
        {"CmdOrCtrl+Shift+[", "<Primary><Shift>bracketleft"},
        {"CmdOrCtrl+.", "<Primary>period"},
        {"CmdOrCtrl+7", "<Primary>7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gtk_accelerator(c.in), c.out) << c.in;
}

TEST(AppMenu, PredefinedItemsAreOneRowEachFoundByKindAndById) {
    struct Case {
        MenuItemKind kind;
        const char* id;
        const char* label;
        const char* accelerator;
        // Empty for About and Quit, which are not editing commands; the others name the command
        // for the edit.
        const char* editing_command;
    };
    const Case cases[] = {
        {MenuItemKind::About, "about", "About", "", ""},
        {MenuItemKind::Quit, "quit", "Quit", "<Primary>q", ""},
        {MenuItemKind::Undo, "undo", "Undo", "<Primary>z", "Undo"},
        {MenuItemKind::Redo, "redo", "Redo", "<Primary><Shift>z", "Redo"},
        {MenuItemKind::Cut, "cut", "Cut", "<Primary>x", "Cut"},
        {MenuItemKind::Copy, "copy", "Copy", "<Primary>c", "Copy"},
        {MenuItemKind::Paste, "paste", "Paste", "<Primary>v", "Paste"},
        {MenuItemKind::SelectAll, "select_all", "Select All", "<Primary>a", "SelectAll"},
    };
    for (const auto& c : cases) {
        const PredefinedItem* row = predefined_item(c.kind);
        ASSERT_NE(row, nullptr) << c.id;
        // Compares addresses: both lookups must lead to the same row, not to two equal copies. The
        // explicit string_view picks the lookup by id.
        EXPECT_EQ(predefined_item(std::string_view(c.id)), row) << c.id;
        EXPECT_EQ(row->label, c.label) << c.id;
        EXPECT_EQ(row->accelerator, c.accelerator) << c.id;
        EXPECT_EQ(row->editing_command, c.editing_command) << c.id;
    }
    // Custom items and separators have no row, so callers have to expect null for these kinds.
    EXPECT_EQ(predefined_item(MenuItemKind::Custom), nullptr);
    EXPECT_EQ(predefined_item(MenuItemKind::Separator), nullptr);
    EXPECT_EQ(predefined_item(std::string_view("settings")), nullptr);
    for (const auto& submenu : app_menu()) {
        for (const auto& item : submenu.items) {
            const bool ours =
                item.kind == MenuItemKind::Custom || item.kind == MenuItemKind::Separator;
            // Checks both directions over the real menu: each standard item has a row, and each
            // custom item or separator has none. A new kind added to the menu without a row fails
            // here.
            EXPECT_EQ(predefined_item(item.kind) == nullptr, ours) << item.label;
        }
    }
}
