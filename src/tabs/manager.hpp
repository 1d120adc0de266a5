/*
 * Declares a registry in which every operation is addressed by tab id or by name and the work on
 * one tab is done by that tab's context. All state sits behind one shared pointer, which is why
 * even the calls that change tabs are const. Calls that can fail answer with a Result and
 * not_found supplies the wording for an unknown id. The map of contexts and the display order are
 * separate structures under separate mutexes, so code that needs both must take them in the stated
 * order.
 */
#pragma once
// The registry of open tabs: creates and closes them, keeps explicitly given
// names unique, keeps the display order, pushes single entries and hands the
// per-tab operations to the tab's context. Copies share the registry.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/log_entry.hpp"
#include "tabs/context.hpp"
#include "util/result.hpp"

namespace tarnwick::tabs {

inline constexpr std::uint64_t kDefaultTabLogLimit = 10000;

/// Trimmed of White_Space and lower-cased, as names are compared.
std::string normalize_tab_name(std::string_view name);

class TabManager {
  public:
    // The interval comes in as a shared pointer, so a change made through it reaches this registry
    // and its other holders alike, while the default limit is taken by value.
    TabManager(TabEnvironment env, std::uint64_t default_log_limit,
               std::shared_ptr<AggregationInterval> aggregation_interval);

    // An absent name or limit is distinct from an empty name or a limit of 0, so pass nullopt to
    // leave the choice to the manager.
    Result<void> create_tab(const std::string& tab_id, std::optional<std::string> name,
                            std::optional<std::uint64_t> max_logs) const;
    Result<void> close_tab(const std::string& tab_id) const;
    Result<void> push_log(const std::string& tab_id, server::log_entry::LogEntry entry) const;
    Result<void> set_tab_name(const std::string& tab_id, const std::string& name) const;
    // Returns no Result, so an id that matches no tab is not reported that way.
    void set_tab_order(const std::vector<std::string>& ids) const;
    std::vector<std::string> list_tabs() const;
    // The answer may be out of date as soon as it arrives, since another thread can close the tab.
    // Rely on the Result of the operation that follows instead of on this check.
    bool has_tab(const std::string& tab_id) const;
    // The context comes back by value. Each copy counts as a holder of the tab's input channel, so
    // one kept after close_tab puts off the moment at which the worker sees the channel close.
    Result<TabContext> get_context(const std::string& tab_id) const;
    std::optional<std::string> get_tab_by_name(const std::string& name) const;
    Result<TabStats> get_stats(const std::string& tab_id) const;
    std::vector<TabMemoryStats> get_all_memory_stats() const;
    std::vector<TabDependentInfo> find_tabs_using_pipeline(const Uuid& pipeline_id) const;

    // Forwarded to the tab.
    Result<std::string> add_marker(const std::string& tab_id, std::string label,
                                   std::optional<std::string> inserted_after_log_id,
                                   std::optional<std::string> color) const;
    Result<void> update_marker(const std::string& tab_id, const std::string& marker_id,
                               std::optional<std::string> label,
                               std::optional<std::string> color) const;
    Result<bool> toggle_pin(const std::string& tab_id, const std::string& log_id) const;
    Result<void> clear_all_pins(const std::string& tab_id) const;
    Result<std::vector<std::string>> get_pinned_ids(const std::string& tab_id) const;
    Result<std::vector<std::string>> set_log_limit(const std::string& tab_id,
                                                   std::uint64_t limit) const;
    Result<std::vector<boost::json::value>> get_logs(const std::string& tab_id) const;
    Result<void> set_viewport_guard(const std::string& tab_id,
                                    const std::vector<std::string>& log_ids, bool paused) const;
    // Filters alone are enough to make a query active: QueryState tests for either part being
    // non-empty.
    Result<void> set_query_state(const std::string& tab_id, std::optional<std::string> query,
                                 std::optional<FieldFilters> field_filters) const;
    Result<void> set_hidden_fields(const std::string& tab_id, HiddenFields fields) const;
    Result<void> set_cached_aggregated_fields(const std::string& tab_id,
                                              event::AggregatedFields fields) const;
    // Pipeline and processors travel in one call although TabState guards them with separate
    // locks.
    Result<void> set_tab_pipeline(const std::string& tab_id,
                                  std::optional<log_parser::LogPipeline> pipeline,
                                  log_parser::pipeline::ProcessorMap processors) const;
    Result<std::size_t> reparse_logs(const std::string& tab_id) const;
    Result<void> start_auto_detection(const std::string& tab_id) const;
    Result<void> complete_auto_detection_success(const std::string& tab_id,
                                                 const Uuid& processor_id,
                                                 std::string processor_name) const;
    Result<void> complete_auto_detection_failure(const std::string& tab_id, std::string error,
                                                 bool can_retry) const;

    // Read without a lock, so the field must not be reassigned once several threads use the
    // manager.
    std::uint64_t default_log_limit() const { return shared_->default_log_limit; }
    // The reference points into the shared state and dies with the last copy of the manager; copy
    // the pointer to keep the interval longer.
    const std::shared_ptr<AggregationInterval>& aggregation_interval() const {
        return shared_->aggregation_interval;
    }

  private:
    // The mutexes make this neither copyable nor movable, so it has to live behind the shared
    // pointer.
    struct Shared {
        TabEnvironment env;
        std::uint64_t default_log_limit;
        std::shared_ptr<AggregationInterval> aggregation_interval;
        // Lock order: tabs, then order.
        std::mutex tabs_mutex;
        std::unordered_map<std::string, TabContext> tabs;
        std::mutex order_mutex;
        // Tab ids as shown to the user; the hash map has no dependable iteration order of its own.
        std::vector<std::string> order;
    };

    // The id is inserted as given: "a1" yields "Tab a1 not found".
    static std::string not_found(const std::string& tab_id) {
        return "Tab " + tab_id + " not found";
    }
    /// Walks the tabs in display order with both locks held.
    template <class Visit>
    void walk_in_order(Visit&& visit) const;

    std::shared_ptr<Shared> shared_;
};

}  // namespace tarnwick::tabs
