#pragma once
// A tab manager with real tabs, filled through their workers, for the agent tests.

#include <chrono>
#include <functional>
#include <thread>

#include "log_store.hpp"
#include "runtime/runtime.hpp"
#include "tabs/manager.hpp"
#include "tabs/recording_sink.hpp"

namespace tarnwick::test_support {

struct AgentTabs {
    runtime::Runtime runtime{{.worker_threads = 2}};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    source_manager::SourceManager sources{runtime};
    tabs::TabManager manager{tabs::TabEnvironment{&runtime, sink, util::system_clock()}, sources,
                             tabs::kDefaultTabLogLimit,
                             std::make_shared<tabs::AggregationInterval>(
                                 std::chrono::nanoseconds(std::chrono::seconds(5)))};
    log_store::LogStore global{5000};

    /// Creates a tab holding `lines`, waiting until its worker stored them all.
    void add_tab(const std::string& id, const std::string& name,
                 const std::vector<std::string>& lines) {
        (void)manager.create_tab(id, name, std::nullopt);
        for (const auto& line : lines)
            (void)manager.push_log(id, server::log_entry::LogEntry{server::log_entry::Raw{line}});
        // The count, not the entries: reading thousands of entries on every
        // look slows the tab it waits for, most of all under ThreadSanitizer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (manager.get_stats(id)->log_count < lines.size() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::vector<std::string> ids(const std::string& tab) {
        std::vector<std::string> out;
        const auto logs = manager.get_logs(tab);
        for (const auto& log : *logs)
            out.emplace_back(log.at("id").as_string());
        return out;
    }
};

}  // namespace tarnwick::test_support
