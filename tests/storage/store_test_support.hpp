#pragma once
// A clock that advances one second per reading, so every store operation
// gets a time of its own.

#include <atomic>
#include <memory>

#include "storage/store_file.hpp"
#include "temp_directory.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::testing {

inline Timestamp base_time() {
    return *parse_rfc3339("2024-01-15T10:00:00Z");
}

struct SteppingClock {
    std::shared_ptr<std::atomic<int>> readings = std::make_shared<std::atomic<int>>(0);
    Timestamp operator()() const {
        return base_time() + std::chrono::seconds(readings->fetch_add(1));
    }
};

inline storage::StoreOptions store_options(const std::filesystem::path& root) {
    return {root, SteppingClock{}};
}

}  // namespace tarnwick::testing
