/*
 * Checks which calls from a page are let through, as tables of inputs and expected results.
 * `decide_call` sorts a call into an app command, a service command or a refusal, and the tests
 * flatten that variant to text so that a row can state its outcome in one string. The grant list
 * behind the service calls and the URL rule for the opener are then checked on their own.
 */
#include <gtest/gtest.h>

#include "desktop/window_permissions.hpp"

using namespace tarnwick::desktop;

namespace {

// The order of the tests is free, but the last line relies on no fourth kind of decision:
// `std::get` throws if the variant holds anything other than a refusal.
std::string outcome(const CallDecision& decision) {
    if (auto* app = std::get_if<AppCommand>(&decision))
        return "app " + std::string(app->name);
    if (auto* service = std::get_if<ServiceCommand>(&decision))
        return "service " + std::string(service->service) + " " + std::string(service->command);
    return "refused: " + std::get<Refused>(decision).message;
}

}  // namespace

TEST(WindowPermissions, DecisionTableByLabelKeyAndOrigin) {
    struct Case {
        const char* label;
        const char* name;
        const char* window;
        PageOrigin origin;
        const char* expected;
    };
    const auto local = PageOrigin::Local;
    const auto remote = PageOrigin::Remote;
    // Names starting with "plugin:" need a known window label and a granted key, split at the bar
    // into service and command: "plugin:store|get" becomes "store get". Other names pass from a
    // local page whatever the window or command, as the "scratch" and "no_such_command" rows show.
    // A remote page is refused for both kinds. The refusal repeats the full name as it was sent,
    // including a missing or empty command.
    const Case cases[] = {
        {"app command from main", "set_tab_query", "main", local, "app set_tab_query"},
        {"app command from an unknown window", "set_tab_query", "scratch", local,
         "app set_tab_query"},
        {"unknown app command still goes to the dispatcher", "no_such_command", "main", local,
         "app no_such_command"},
        {"store from main", "plugin:store|get", "main", local, "service store get"},
        {"key ring from a child window", "plugin:keyring|set_password", "processor-editor", local,
         "service keyring set_password"},
        {"window close from a child window", "plugin:window|close", "pipeline-editor", local,
         "service window close"},
        {"log from the configuration window", "plugin:log|log", "pipeline-config", local,
         "service log log"},
        {"opener passes the grant", "plugin:opener|open_url", "main", local,
         "service opener open_url"},
        {"hyphenated service", "plugin:clipboard-manager|write_text", "main", local,
         "service clipboard-manager write_text"},
        {"granted but unserved command", "plugin:tray|new", "main", local, "service tray new"},
        {"ungranted command from main", "plugin:window|set_title", "main", local,
         "refused: Command plugin:window|set_title not allowed by ACL"},
        {"label that only begins with a known one", "plugin:store|get", "pipeline-config-2", local,
         "refused: Command plugin:store|get not allowed by ACL"},
        {"unknown window", "plugin:event|listen", "scratch", local,
         "refused: Command plugin:event|listen not allowed by ACL"},
        {"unknown service", "plugin:shell|execute", "main", local,
         "refused: Command plugin:shell|execute not allowed by ACL"},
        {"service without a command", "plugin:store", "main", local,
         "refused: Command plugin:store not allowed by ACL"},
        {"empty command", "plugin:store|", "main", local,
         "refused: Command plugin:store| not allowed by ACL"},
        {"case matters", "plugin:Store|get", "main", local,
         "refused: Command plugin:Store|get not allowed by ACL"},
        {"service call from another origin", "plugin:store|get", "main", remote,
         "refused: Command plugin:store|get not allowed by ACL"},
        {"app command from another origin", "set_tab_query", "main", remote,
         "refused: Command set_tab_query not allowed by ACL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(decide_call(c.name, c.window, c.origin)), c.expected) << c.label;
}

TEST(WindowPermissions, GrantHoldsExactlyTheListedKeys) {
    // The grant's keys and "plugin:updater|configured", which tells the
    // updates panel whether this build has an update source at all.
    EXPECT_EQ(granted_key_count(), 132u);
    for (const char* key : {"plugin:app|version", "plugin:event|emit_to", "plugin:store|get_store",
                            "plugin:window|set_min_size", "plugin:updater|download_and_install",
                            "plugin:updater|configured", "plugin:window-state|restore_state",
                            "plugin:resources|close", "plugin:menu|set_as_windows_menu_for_nsapp"})
        EXPECT_TRUE(is_granted_key(key)) << key;
    // Near misses show that a key is matched whole: a trailing space, a missing prefix and an
    // empty service name all fail, and so do real-looking window commands that are not in the
    // list.
    for (const char* key : {"plugin:window|set_title", "plugin:window|minimize",
                            "plugin:store|get ", "store|get", "plugin:|get"})
        EXPECT_FALSE(is_granted_key(key)) << key;
}

TEST(WindowPermissions, OpenerScopeAdmitsMailPhoneAndWebLinksOnly) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // What counts is how the text begins. "https:/missing-slash" fails for want of the second
    // slash, and a leading space is not trimmed away before the comparison. The empty string
    // matches no scheme and is refused like the rest.
    const Case cases[] = {
        {"mailto:support@example.com", true}, {"tel:+441234", true},
        {"https://example.com/x", true},      {"http://example.com", true},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
        {"ftp://example.com", false},         {"", false},
        {"https:/missing-slash", false},      {" https://leading-space", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opener_allows_url(c.url), c.allowed) << c.url;
}
