// The Tarnwick desktop application.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "lib/app_paths.hpp"
#include "lib/command_line.hpp"

#ifndef TARNWICK_NO_SHELL
#include "lib/command_dispatcher.hpp"
#include "lib/command_services.hpp"
#include "lib/key_value_store.hpp"
#include "lib/logging.hpp"
#include "lib/settings_config.hpp"
#include "lib/worker_pool.hpp"
#include "log_store.hpp"
#include "shell/shell_app.hpp"
#include "shell/shell_window_host.hpp"
#endif

int main(int argc, char** argv) {
    using namespace tarnwick;
    // Lets WebKitWebDriver drive the real window in end-to-end tests; taken
    // out before the command line is read, since it is no user option.
    bool automation = false;
    std::vector<const char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--automation") == 0) {
            automation = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    auto parsed = lib::parse_command_line(static_cast<int>(args.size()), args.data());
    if (auto* exit = std::get_if<lib::CommandLineExit>(&parsed)) {
        std::fputs(exit->out.c_str(), stdout);
        std::fputs(exit->err.c_str(), stderr);
        return exit->status;
    }
    const auto& command_line = std::get<lib::CommandLine>(parsed);
#ifdef TARNWICK_NO_SHELL
    (void)automation;
    (void)command_line;
    std::puts("Tarnwick 1.0.0: built without the desktop window.");
    return 0;
#else
    if (auto paths = lib::resolve_app_paths()) {
        if (auto logging = lib::setup_logging(command_line.log_level, paths->log_dir); !logging)
            std::fprintf(stderr, "Failed to open the log file: %s\n", logging.error().c_str());
    }
    lib::SettingsConfig settings{command_line.settings_file};
    lib::KeyValueStoreService stores(lib::app_data_dir());
    lib::WorkerPool runner(std::max(2u, std::thread::hardware_concurrency()));
    log_store::LogStore global_store(5000);

    lib::CommandDispatcher* dispatcher = nullptr;
    shell::ShellOptions options;
    options.automation = automation ? shell::Automation::On : shell::Automation::Off;
    shell::ShellApp app(
        options,
        [&dispatcher](std::string_view command, boost::json::value command_args, std::string label,
                      shell::ReplyFn reply) {
            dispatcher->dispatch(command, std::move(command_args), std::move(label),
                                 std::move(reply));
        },
        stores, settings);
    shell::ShellWindowHost windows(app);
    lib::CommandServices services;
    services.events = &app.events();
    services.windows = &windows;
    services.global_log_store = &global_store;
    lib::CommandDispatcher commands(services, runner);
    dispatcher = &commands;

    const int status = app.run(args[0]);
    runner.stop();
    return status;
#endif
}
