#pragma once
// The program's command line: "--log-level" (or LOG_LEVEL) and
// "--settings-file" (or SETTINGS_FILE), plus help and version.

#include <spdlog/common.h>

#include <optional>
#include <string>
#include <variant>

namespace tarnwick::lib {

inline constexpr const char* kProgramName = "Tarnwick";
inline constexpr const char* kProgramVersion = "1.0.0";
inline constexpr const char* kAboutText =
    "A versatile log viewer for TCP, UDP, HTTP, and file logs";

/// Whether WebKit automation may drive the window (end-to-end tests).
enum class Automation { Off, On };

struct CommandLine {
    spdlog::level::level_enum log_level = spdlog::level::warn;
    std::optional<std::string> settings_file;
    Automation automation = Automation::Off;
};

/// The parser ended the program: help, version or a usage error. The text
/// goes to standard output (help, version) or standard error (errors).
struct CommandLineExit {
    int status = 0;
    std::string out;
    std::string err;
};

/// Reads the arguments; environment variables are read through getenv.
std::variant<CommandLine, CommandLineExit> parse_command_line(int argc, const char* const* argv);

/// "error", "warn", "info", "debug", "trace"; anything else counts as warn.
spdlog::level::level_enum log_level_from_text(const std::string& text);

}  // namespace tarnwick::lib
