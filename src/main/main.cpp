// The Tarnwick desktop application.
#include <cstring>
#include <string>
#include <string_view>

#ifndef TARNWICK_NO_SHELL
#include "shell/shell_app.hpp"
#else
#include <cstdio>
#endif

int main(int argc, char** argv) {
#ifdef TARNWICK_NO_SHELL
    (void)argc;
    (void)argv;
    std::puts("Tarnwick 1.0.0: built without the desktop window.");
    return 0;
#else
    using namespace tarnwick::shell;
    ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        // Lets WebKitWebDriver drive the real window in end-to-end tests.
        if (std::strcmp(argv[i], "--automation") == 0)
            options.automation = Automation::On;
    }
    ShellApp* shell = nullptr;
    // Until the command layer is wired in, the window commands are answered
    // here and every other application command is unknown.
    CommandHandler dispatcher = [&shell](std::string_view command, boost::json::value args,
                                         std::string label, ReplyFn reply) {
        const auto* object = args.if_object();
        auto text = [&](const char* key) -> std::string {
            const auto* v = object ? object->if_contains(key) : nullptr;
            return v && v->is_string() ? std::string(v->get_string()) : std::string();
        };
        auto number = [&](const char* key) {
            const auto* v = object ? object->if_contains(key) : nullptr;
            return v && v->is_number() ? v->to_number<double>() : 0.0;
        };
        if (command == "open_child_window")
            return reply(shell->open_child_window(text("label"), text("url"), text("title"),
                                                  number("width"), number("height")));
        if (command == "close_child_window")
            return reply(shell->close_child_window(text("label")));
        if (command == "focus_child_window")
            return reply(shell->focus_child_window(text("label")));
        if (command == "center_window")
            return reply(shell->center_window(label, number("widthRatio"), number("heightRatio")));
        if (command == "save_window_state")
            return reply(shell->save_window_state(label));
        if (command == "load_window_state")
            return reply(shell->load_window_state());
        if (command == "restore_window_state")
            return reply(shell->restore_window_state(label));
        reply(tarnwick::Err("Command " + std::string(command) + " not found"));
    };
    ShellApp app(options, std::move(dispatcher));
    shell = &app;
    return app.run(argv[0]);
#endif
}
