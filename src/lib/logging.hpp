#pragma once
// Log output of the whole process: standard output and "Tarnwick.log" in the
// application log directory, one line per record:
//   [2025-03-01][14:05:09][tarnwick::server::listeners][INFO] message
// Code logs with SPDLOG_INFO(...) and friends so that the record's target is
// the module that logged it; plain spdlog::info() logs under "tarnwick".

#include <spdlog/common.h>
#include <spdlog/formatter.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick::lib {

inline constexpr const char* kLogFileName = "Tarnwick.log";
/// A log file larger than this at start-up is begun anew.
inline constexpr std::uintmax_t kLogFileStartLimit = 40000;
/// While the process runs, a log file that would grow past this is moved to
/// "Tarnwick.1.log" (replacing the one there) and begun anew: the log takes
/// at most twice this, however long the process runs.
inline constexpr std::size_t kLogFileRunLimit = std::size_t{10} << 20;

/// The formatter of every sink: UTC date and time, target, level in capitals.
std::unique_ptr<spdlog::formatter> make_log_formatter();

/// The module path for a source file: ".../src/server/listeners.cpp" gives
/// "tarnwick::server::listeners"; a file outside src/ gives `fallback`.
std::string log_target(std::string_view source_file, std::string_view fallback);

/// Where console records go: standard output for the application, standard
/// error for a process whose standard output carries a protocol (the harness).
enum class ConsoleStream { StandardOutput, StandardError };

/// Installs the default logger at `level` writing to the console and to
/// the log file in `log_dir`. When the file cannot be opened the process logs
/// to standard output alone and the error is returned for the caller to report.
Result<void> setup_logging(spdlog::level::level_enum level, const std::filesystem::path& log_dir,
                           ConsoleStream console = ConsoleStream::StandardOutput,
                           std::size_t run_limit = kLogFileRunLimit);

}  // namespace tarnwick::lib
