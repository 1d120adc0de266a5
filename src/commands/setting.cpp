/*
 * Carries out the settings commands: reading and writing profile files, switching the log piping
 * and starting the desktop's opener. Each command that is given a path passes it through
 * check_path before anything else, and failures come back as error results with a text for the
 * caller.
 */
#include "commands/setting.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "util/path_check.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

extern char** environ;

namespace tarnwick::commands::setting {

Result<void> export_profile(const std::string& path, const std::string& content) {
    TARNWICK_TRY(util::check_path(path));
    // The writer returns an error code, so a true value here means failure.
    if (auto code = util::write_whole_file(path, content))
        return Err{"Failed to write profile: " + code.message()};
    return ok;
}

Result<std::string> import_profile(const std::string& path) {
    TARNWICK_TRY(util::check_path(path));
    auto text = util::read_whole_file(path);
    if (!text)
        return Err{"Failed to read profile: " + text.error().message()};
    // The whole text is checked, so a single ill-formed byte refuses the file and no part of it is
    // returned.
    if (!utf8::is_valid(*text))
        return Err{std::string("Failed to read profile: stream did not contain valid UTF-8")};
    return std::move(*text);
}

Result<std::string> get_settings_file_path(const settings::SettingsAccess& app) {
    return settings::get_settings_file_path(app);
}

Result<void> configure_log_piping(command_api::ServerState& state, log_writer::Piping piping,
                                  const std::string& path) {
    TARNWICK_TRY(util::check_path(path));
    // Held until configure has returned, so that whoever takes this mutex does not meet a
    // half-switched writer.
    std::lock_guard lock(state.log_writer->mutex);
    return state.log_writer->value.configure(piping, path);
}

Result<void> open_path(const std::string& path, const std::string& opener) {
    TARNWICK_TRY(util::check_path(path));
    // Emptiness is tested first because front() on an empty string is undefined.
    if (!path.empty() && path.front() == '-')
        return Err{std::string("Failed to open path: a path that begins with '-' is refused")};
    // The first entry is the program's own name and the null ends the list. The casts are needed
    // because posix_spawnp takes pointers to non-const char.
    std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(path.c_str()),
                            nullptr};
    pid_t pid = 0;
    // Started directly, never through a shell, so the path is one argument.
    const int error = ::posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns its error number instead of setting errno.
    if (error != 0)
        return Err{"Failed to open path: " + std::system_category().message(error)};
    // Not waited for here; a detached reaper keeps it from lingering as a zombie.
    std::thread([pid] {
        int status = 0;
        // A signal may interrupt the wait, so EINTR tries again; any other failure ends the
        // thread.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return ok;
}

}  // namespace tarnwick::commands::setting
