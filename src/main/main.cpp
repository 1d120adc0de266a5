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
    // Until the command layer is wired in, every application command is unknown.
    CommandHandler dispatcher = [](std::string_view command, boost::json::value, std::string,
                                   ReplyFn reply) {
        reply(tarnwick::Err("Command " + std::string(command) + " not found"));
    };
    ShellApp app(options, std::move(dispatcher));
    return app.run(argv[0]);
#endif
}
