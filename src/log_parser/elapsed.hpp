#pragma once
// Durations of the previews: monotonic, in floating-point milliseconds.

#include <chrono>

namespace tarnwick::log_parser {

class Stopwatch {
  public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double elapsed_ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tarnwick::log_parser
