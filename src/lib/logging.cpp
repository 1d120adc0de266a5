/*
 * Turns spdlog records into bracketed UTC lines whose target names the module that logged them,
 * and installs the process's default logger. Two custom pattern flags supply the target and the
 * level; `make_log_formatter` binds them to a pattern and `setup_logging` gives that formatter to
 * the sinks. The console sink comes first and does not depend on the file, so a file that cannot
 * be opened ends in a returned error with the logger still installed.
 */
#include "lib/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <system_error>
#include <vector>

namespace tarnwick::lib {
namespace {

class TargetFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        // A record logged without a source location has a null file name; the empty name makes
        // `log_target` fall back to the logger's name.
        const std::string_view file = msg.source.filename ? msg.source.filename : "";
        const std::string target =
            log_target(file, std::string_view(msg.logger_name.data(), msg.logger_name.size()));
        dest.append(target.data(), target.data() + target.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        // The flag has no state, so a new one equals a copy. spdlog clones the formatter to give
        // sinks their own.
        return std::make_unique<TargetFlag>();
    }
};

class LevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }

  private:
    static std::string_view level_name(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::trace:
                return "TRACE";
            case spdlog::level::debug:
                return "DEBUG";
            case spdlog::level::info:
                return "INFO";
            case spdlog::level::warn:
                return "WARN";
            // Critical has no word of its own and shares ERROR.
            case spdlog::level::err:
            case spdlog::level::critical:
                return "ERROR";
            default:
                return "OFF";
        }
    }
};

}  // namespace

std::string log_target(std::string_view source_file, std::string_view fallback) {
    // The last "/src/" wins, so a checkout that itself lies below a src directory still gives the
    // path inside the project: "/home/src/app/src/lib/startup.cpp" leaves "lib/startup.cpp", then
    // "lib/startup", then "tarnwick::lib::startup".
    const auto at = source_file.rfind("/src/");
    std::string_view rest;
    if (at != std::string_view::npos)
        rest = source_file.substr(at + 5);
    else if (source_file.substr(0, 4) == "src/")
        rest = source_file.substr(4);
    else
        return std::string(fallback);
    // Only a dot in the last component starts an extension: "v1.2/io" keeps its dot, and "a.b.cpp"
    // loses just ".cpp".
    if (const auto dot = rest.rfind('.');
        dot != std::string_view::npos && rest.find('/', dot) == std::string_view::npos)
        rest = rest.substr(0, dot);
    std::string target = "tarnwick";
    for (std::size_t start = 0; start <= rest.size();) {
        const auto slash = rest.find('/', start);
        const auto part =
            rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start);
        // Doubled or trailing slashes give empty parts, which would otherwise add a bare "::".
        if (!part.empty()) {
            target += "::";
            target += part;
        }
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return target;
}

std::unique_ptr<spdlog::formatter> make_log_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flags go in before `set_pattern`, which compiles the pattern and looks up the custom
    // flags as it does so.
    formatter->add_flag<TargetFlag>('&');
    formatter->add_flag<LevelFlag>('*');
    formatter->set_pattern("[%Y-%m-%d][%H:%M:%S][%&][%*] %v");
    return formatter;
}

Result<void> setup_logging(spdlog::level::level_enum level, const std::filesystem::path& log_dir,
                           ConsoleStream console, std::size_t run_limit) {
    std::vector<spdlog::sink_ptr> sinks;
    if (console == ConsoleStream::StandardOutput)
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    else
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());

    Result<void> file_result = ok;
    std::error_code ec;
    std::filesystem::create_directories(log_dir, ec);
    const auto file = log_dir / kLogFileName;
    if (ec) {
        file_result =
            Err{"Failed to create log directory " + log_dir.string() + ": " + ec.message()};
    } else {
        // Done before the sink opens the file, since the sink appends to what is there. With no
        // file yet, `file_size` sets `ec` and nothing is removed; a size of exactly 40000 bytes is
        // kept, 40001 is not.
        const auto size = std::filesystem::file_size(file, ec);
        if (!ec && size > kLogFileStartLimit)
            std::filesystem::remove(file, ec);
        try {
            // Bounded while running too, not only at start-up: one file that
            // fills is kept beside the new one.
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(),
                                                                                   run_limit, 1));
        } catch (const spdlog::spdlog_ex& e) {
            file_result = Err{"Failed to open log file " + file.string() + ": " + e.what()};
        }
    }

    auto logger = std::make_shared<spdlog::logger>("tarnwick", sinks.begin(), sinks.end());
    logger->set_formatter(make_log_formatter());
    logger->set_level(level);
    // Warnings and errors reach the file at once; the rest on the periodic flush.
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(std::move(logger));
    // The periodic flush runs on a thread of spdlog's own, hence the `_mt` sinks, which lock.
    spdlog::flush_every(std::chrono::seconds(1));
    return file_result;
}

}  // namespace tarnwick::lib
