#pragma once
// The default logger's records while a test holds this, as "level message"
// lines, so that a test can count what the program wrote to its log.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

class CapturedLog {
  public:
    explicit CapturedLog(spdlog::level::level_enum level = spdlog::level::info)
        : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
        auto logger = std::make_shared<spdlog::logger>("tarnwick", sink_);
        logger->set_level(level);
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(logger);
    }
    ~CapturedLog() { spdlog::set_default_logger(previous_); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(sink_->text());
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
    // Read under the sink's lock: other threads may be logging meanwhile.
    class Sink final : public spdlog::sinks::base_sink<std::mutex> {
      public:
        std::string text() {
            std::lock_guard lock(mutex_);
            return text_;
        }

      protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(message, formatted);
            text_.append(formatted.data(), formatted.size());
        }
        void flush_() override {}

      private:
        std::string text_;
    };

    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace tarnwick::testing
