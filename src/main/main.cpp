// The Tarnwick desktop application: the backend's start-up, then the window's
// event loop on the main thread.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "lib/startup.hpp"

#ifndef TARNWICK_NO_SHELL
#include "lib/command_dispatcher.hpp"
#include "lib/runtime_runner.hpp"
#include "shell/shell_app.hpp"
#include "shell/shell_window_host.hpp"
#endif

namespace {

using namespace tarnwick;

#ifndef TARNWICK_NO_SHELL
// Breaks a circle of needs: the app wants a command callback when it is built, while the
// dispatcher behind that callback needs services which borrow the app's event hub and the window
// host. The callback therefore captures the pointer variable by reference and reads it when a
// command comes.
int run_window(lib::Backend& backend, const char* program) {
    lib::CommandDispatcher* dispatcher = nullptr;
    shell::ShellOptions options;
    options.automation = backend.automation() == lib::Automation::On ? shell::Automation::On
                                                                     : shell::Automation::Off;
    shell::ShellApp app(
        options,
        [&dispatcher](std::string_view command, boost::json::value args, std::string label,
                      shell::ReplyFn reply) {
            dispatcher->dispatch(command, std::move(args), std::move(label), std::move(reply));
        },
        backend.settings_config());
    shell::ShellWindowHost windows(app);
    lib::RuntimeRunner runner(backend.runtime());
    command_api::CommandServices services = backend.command_services(&app.events(), &windows);
    lib::CommandDispatcher commands(services, runner);
    // Must be set before `app.run`, because the callback dereferences the pointer without a null
    // check.
    dispatcher = &commands;
    // The hub lives as long as the application; the hook only borrows it.
    std::shared_ptr<event::EventSink> events(std::shared_ptr<void>(), &app.events());
    // A failed setup ends with status 1 before the event loop has begun.
    if (auto setup = lib::setup_hook(backend, events, nullptr); !setup) {
        std::fprintf(stderr, "%s\n", setup.error().c_str());
        return 1;
    }
    const int status = app.run(program);
    // The runtime is stopped while the app, window host and dispatcher still exist, since tasks
    // may be using them; these locals are destroyed at the return.
    backend.runtime().shutdown();
    return status;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef TARNWICK_NO_SHELL
    return lib::run(argc, argv, [](lib::Backend&) {
        std::puts("Tarnwick 1.0.0: built without the desktop window.");
        return 0;
    });
#else
    return lib::run(argc, argv, [program = argv[0]](lib::Backend& backend) {
        return run_window(backend, program);
    });
#endif
}
