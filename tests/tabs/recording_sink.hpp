/*
 * Appends each emitted event to a list under a mutex, so worker threads can emit while a test
 * reads. The queries work on a copy, in the order of emission.
 */
#pragma once
// An event sink that keeps every event, for assertions.

#include <boost/json/parse.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "event/event_sink.hpp"

namespace tarnwick::test_support {

class RecordingSink final : public event::EventSink {
  public:
    struct Event {
        std::string name;
        std::string payload;
    };

    // The name is a view and may not outlive the call, so its text is copied.
    void emit(std::string_view name, event::Payload payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(name), *payload});
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Parses the copy after the lock is released; a payload that is not JSON makes
    // boost::json::parse throw and fails the test.
    std::vector<boost::json::value> payloads(std::string_view name) const {
        std::vector<boost::json::value> out;
        for (const auto& e : events())
            if (e.name == name)
                out.push_back(boost::json::parse(e.payload));
        return out;
    }
    std::size_t count(std::string_view name) const {
        std::size_t n = 0;
        for (const auto& e : events())
            n += e.name == name;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace tarnwick::test_support
