/*
 * Checks both directions of the bridge between page and program. parse_bridge_message turns a JSON
 * text into a command and its arguments or an error text, and reply_ok and reply_error turn
 * results back into JSON.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "desktop/bridge_message.hpp"

using namespace tarnwick::desktop;

TEST(BridgeMessage, CallsAreReadAndMalformedOnesRefused) {
    struct Case {
        const char* label;
        const char* text;
        const char* command;  // nullptr: refused with `error`
        const char* args;
        const char* error;
    };
    // Absent and null arguments both become an empty object, so a command handler gets an object
    // in either case. Other non-object arguments are refused, as is a command that is missing,
    // empty or not text.
    const Case cases[] = {
        {"command with arguments", R"({"cmd":"set_tab_query","args":{"tabId":"a"}})",
         "set_tab_query", R"({"tabId":"a"})", nullptr},
        {"arguments absent", R"({"cmd":"get_memory_usage"})", "get_memory_usage", "{}", nullptr},
        {"arguments null", R"({"cmd":"x","args":null})", "x", "{}", nullptr},
        {"a window label in the message is ignored", R"({"cmd":"x","label":"main"})", "x", "{}",
         nullptr},
        {"not JSON", "{cmd", nullptr, nullptr, "Malformed command message: "},
        {"not an object", "[1]", nullptr, nullptr, "Malformed command message: not an object"},
        {"no command", R"({"args":{}})", nullptr, nullptr,
         "Malformed command message: missing command name"},
        {"command not text", R"({"cmd":5})", nullptr, nullptr,
         "Malformed command message: missing command name"},
        {"empty command", R"({"cmd":""})", nullptr, nullptr,
         "Malformed command message: missing command name"},
        {"arguments not an object", R"({"cmd":"x","args":[1]})", nullptr, nullptr,
         "Malformed command message: arguments must be an object"},
    };
    for (const auto& c : cases) {
        auto call = parse_bridge_message(c.text);
        if (c.command != nullptr) {
            ASSERT_TRUE(call) << c.label;
            EXPECT_EQ(call->command, c.command) << c.label;
            // Compares parsed values, so spacing and key order do not matter.
            EXPECT_EQ(call->args, boost::json::parse(c.args)) << c.label;
        } else {
            ASSERT_FALSE(call) << c.label;
            // Only the start is compared, because the "not JSON" case expects just the fixed
            // prefix and leaves the rest of the message open.
            EXPECT_TRUE(call.error().starts_with(c.error)) << c.label << ": " << call.error();
        }
    }
}

TEST(BridgeMessage, RepliesAreJsonTexts) {
    // The keys come out sorted: b was given first, but a is written first.
    EXPECT_EQ(reply_ok(boost::json::parse(R"({"b":1,"a":[true]})")),
              R"({"ok":{"a":[true],"b":1}})");
    EXPECT_EQ(reply_ok(nullptr), R"({"ok":null})");
    EXPECT_EQ(reply_error("Command \"x\" not found"), R"({"error":"Command \"x\" not found"})");
}
