/*
 * Turns the argument list and two environment variables into either a filled CommandLine or the
 * texts and status with which the program should end. CLI11 parses and validates; the caller tells
 * the outcomes apart by the alternative the variant holds. Nothing here prints or exits.
 */
#include "lib/command_line.hpp"

#include <CLI/CLI.hpp>
#include <sstream>

namespace tarnwick::lib {

spdlog::level::level_enum log_level_from_text(const std::string& text) {
    if (text == "error")
        return spdlog::level::err;
    if (text == "info")
        return spdlog::level::info;
    if (text == "debug")
        return spdlog::level::debug;
    if (text == "trace")
        return spdlog::level::trace;
    return spdlog::level::warn;
}

std::variant<CommandLine, CommandLineExit> parse_command_line(int argc, const char* const* argv) {
    CLI::App app(kAboutText, kProgramName);
    app.set_version_flag("-V,--version", kProgramVersion);

    std::string level = "warn";
    app.add_option("--log-level", level, "Set the log level")
        ->envname("LOG_LEVEL")
        ->type_name("LEVEL")
        ->check(CLI::IsMember({"error", "warn", "info", "debug", "trace"}));
    std::string settings_file;
    auto* settings_option = app.add_option("--settings-file", settings_file,
                                           "Path to the settings file (useful for testing)")
                                ->envname("SETTINGS_FILE")
                                ->type_name("PATH");

    // The end-to-end tests' own flag; not part of the documented interface.
    bool automation = false;
    app.add_flag("--automation", automation)->group("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out;
        std::ostringstream err;
        CommandLineExit exit;
        // CLI11 throws ParseError for help and version too, so this path serves them as well as
        // usage errors. app.exit writes to the two streams and returns the status, 0 for help and
        // version.
        exit.status = app.exit(e, out, err);
        exit.out = out.str();
        exit.err = err.str();
        return exit;
    }

    CommandLine result;
    result.log_level = log_level_from_text(level);
    // A value taken from SETTINGS_FILE counts too, so the optional stays empty only when neither
    // source gave one.
    if (settings_option->count() > 0)
        result.settings_file = settings_file;
    result.automation = automation ? Automation::On : Automation::Off;
    return result;
}

}  // namespace tarnwick::lib
