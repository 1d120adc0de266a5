#pragma once
// The default logger's records while a test holds this, as "level message"
// lines, so that a test can count what the program wrote to its log.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

class CapturedLog {
  public:
    explicit CapturedLog(spdlog::level::level_enum level = spdlog::level::info)
        : previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>(
            "tarnwick", std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
        logger->set_level(level);
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(logger);
    }
    ~CapturedLog() { spdlog::set_default_logger(previous_); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    /// The lines that hold `text`.
    std::size_t count(std::string_view text) const {
        std::size_t n = 0;
        for (const auto& line : lines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

  private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace tarnwick::testing
