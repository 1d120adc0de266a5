/*
 * Keeps the registry of open tabs: a map from tab id to TabContext, a separate list holding their
 * display order, and the source manager that feeds them. Creating, renaming, closing and ordering
 * work on the map and list directly, while operations on one tab's contents mostly fetch a copy of
 * its context through get_context and then act on that copy without the registry lock. Wherever
 * both locks are held, tabs_mutex is taken before order_mutex, and new code has to keep that order
 * to avoid deadlock. Closing a tab detaches its sources first and drops it from the map and the
 * order afterwards.
 */
#include "tabs/manager.hpp"

#include <locale.h>
#include <spdlog/spdlog.h>

#include <clocale>
#include <cwctype>

#include "util/utf8.hpp"

namespace tarnwick::tabs {

namespace {

// Unicode lower case through the C library's UTF-8 character tables, without
// touching the process's own locale.
locale_t utf8_ctype() {
    // Created once on first use and kept for the life of the process. newlocale returns null when
    // the system lacks this locale, so callers must test the result before using it.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

// Builds the key used to compare tab names: trimmed, then lower-cased one code point at a time.
// create_tab and set_tab_name compare these keys but store the name as it was typed, so "Errors"
// keeps its capital yet blocks a second tab named "errors".
std::string normalize_tab_name(std::string_view name) {
    const std::string_view trimmed = utf8::trim(name);
    std::string out;
    out.reserve(trimmed.size());
    const auto* p = reinterpret_cast<const unsigned char*>(trimmed.data());
    const auto* end = p + trimmed.size();
    const locale_t loc = utf8_ctype();
    while (p < end) {
        const std::size_t n = utf8::valid_sequence_length(p, end);
        // A byte that starts no valid sequence is copied through unchanged. Advancing by that
        // single byte keeps the loop moving, and names that differ in malformed bytes stay
        // different.
        if (n == 0) {
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        // The lead byte gives up its length bits here, and each following byte adds six more. For
        // "É", bytes C3 89, the lead leaves 0x03 and the next adds 0x09, giving 0xC9; its lower
        // case 0xE9 is written back as C3 A9.
        char32_t cp = n == 1 ? *p : n == 2 ? (p[0] & 0x1F) : n == 3 ? (p[0] & 0x0F) : (p[0] & 0x07);
        for (std::size_t i = 1; i < n; ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        p += n;
        // Without the locale just ASCII letters are folded, so "É" and "é" would then count as
        // different names. The range check also keeps std::tolower within the values it accepts.
        if (loc)
            cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
        else if (cp < 0x80)
            cp = static_cast<char32_t>(std::tolower(static_cast<int>(cp)));
        utf8::append_code_point(out, cp);
    }
    return out;
}

// The aggregation interval is one shared object handed to each tab that create_tab builds, so the
// tabs refer to the same setting. The source manager is put in place here because later methods
// use it without checking that it exists.
TabManager::TabManager(TabEnvironment env, source_manager::SourceManager sources,
                       std::uint64_t default_log_limit,
                       std::shared_ptr<AggregationInterval> aggregation_interval)
    : shared_(std::make_shared<Shared>()) {
    shared_->env = std::move(env);
    shared_->sources.emplace(std::move(sources));
    shared_->default_log_limit = default_log_limit;
    shared_->aggregation_interval = std::move(aggregation_interval);
}

Result<void> TabManager::create_tab(const std::string& tab_id, std::optional<std::string> name,
                                    std::optional<std::uint64_t> max_logs) const {
    // Held from the duplicate checks through the insertion, so two simultaneous calls cannot both
    // find the same id or name free.
    std::lock_guard lock(shared_->tabs_mutex);
    if (shared_->tabs.contains(tab_id))
        return Err{"Tab " + tab_id + " already exists"};
    // A tab created without a name skips the uniqueness check altogether.
    if (name) {
        const std::string wanted = normalize_tab_name(*name);
        for (const auto& [id, tab] : shared_->tabs)
            if (normalize_tab_name(tab.get_name()) == wanted)
                return Err{"Tab name '" + *name + "' already exists"};
    }
    spdlog::info("Creating tab: {} (name: {})", tab_id,
                 name ? "Some(\"" + *name + "\")" : std::string("None"));
    // Only an absent limit falls back to the default; an explicit 0 is passed on as 0.
    const std::uint64_t limit = max_logs.value_or(shared_->default_log_limit);
    // The name is moved away here, so the name check and the log line above have to come first.
    auto context = TabContext::create(shared_->env, tab_id, std::move(name), limit,
                                      shared_->aggregation_interval);
    shared_->tabs.emplace(tab_id, std::move(context));
    std::lock_guard order_lock(shared_->order_mutex);
    auto& order = shared_->order;
    if (std::find(order.begin(), order.end(), tab_id) == order.end())
        order.push_back(tab_id);
    return ok;
}

// Works in two locked steps with the unsubscribing between them, so other tab calls are not held
// up while sources are detached. A source that fails to detach is logged and the close goes on; an
// unknown id is the one error returned.
Result<void> TabManager::close_tab(const std::string& tab_id) const {
    std::vector<Subscription> subscriptions;
    {
        std::lock_guard lock(shared_->tabs_mutex);
        auto it = shared_->tabs.find(tab_id);
        if (it == shared_->tabs.end())
            return Err{not_found(tab_id)};
        spdlog::info("Closing tab: {}", tab_id);
        // Taken as a copy, because the iterator and the tab itself may be gone once the lock is
        // released.
        subscriptions = it->second.get_subscriptions();
    }
    for (const auto& source : subscriptions) {
        const std::string described = source_manager::debug_text(source);
        spdlog::info("Unsubscribing tab {} from source {}", tab_id, described);
        if (auto gone = shared_->sources->unsubscribe(source, tab_id); !gone)
            spdlog::error("Failed to unsubscribe tab {} from source {}: {}", tab_id, described,
                          gone.error());
    }
    std::optional<TabContext> removed;
    {
        std::lock_guard lock(shared_->tabs_mutex);
        // Looked up afresh, since another thread may have closed the tab while the lock was free.
        // In that case nothing is removed and the call still succeeds.
        if (auto it = shared_->tabs.find(tab_id); it != shared_->tabs.end()) {
            removed.emplace(std::move(it->second));
            shared_->tabs.erase(it);
        }
        std::lock_guard order_lock(shared_->order_mutex);
        std::erase(shared_->order, tab_id);
    }
    // The context (and with it the tab's sender) goes here, outside the locks.
    return ok;
}

// The subscription is recorded on the tab after the source manager has accepted it, so a failed
// subscribe leaves no record behind. close_tab relies on these records to know what to detach.
Result<source_manager::LogSource> TabManager::add_source(
    const std::string& tab_id, const source_manager::LogSourceType& type) const {
    TARNWICK_TRY_ASSIGN(auto context, get_context(tab_id));
    spdlog::info("Subscribing tab {} to source {}", tab_id, source_manager::debug_text(type));
    TARNWICK_TRY_ASSIGN(auto source, shared_->sources->subscribe(type, tab_id, context.sender()));
    context.add_subscription(type);
    return source;
}

Result<void> TabManager::remove_source(const std::string& tab_id,
                                       const source_manager::LogSourceType& type) const {
    TARNWICK_TRY_ASSIGN(auto context, get_context(tab_id));
    spdlog::info("Unsubscribing tab {} from source {}", tab_id, source_manager::debug_text(type));
    // A failure returns before the record is dropped, so the tab still lists the source and
    // close_tab will try to detach it again.
    TARNWICK_TRY(shared_->sources->unsubscribe(type, tab_id));
    context.remove_subscription(type);
    return ok;
}

Result<std::vector<source_manager::LogSource>> TabManager::list_sources(
    const std::string& tab_id) const {
    std::lock_guard lock(shared_->tabs_mutex);
    // Makes an unknown tab an error instead of leaving the answer to the source manager. The lock
    // stays held for the query, so the tab cannot be removed in between.
    if (!shared_->tabs.contains(tab_id))
        return Err{not_found(tab_id)};
    return shared_->sources->get_tab_sources(tab_id);
}

// Success means the tab's channel accepted the entry; storing it is left to the tab's worker and
// may happen later.
Result<void> TabManager::push_log(const std::string& tab_id,
                                  server::log_entry::LogEntry entry) const {
    TARNWICK_TRY_ASSIGN(auto context, get_context(tab_id));
    auto sent = context.sender().send({std::nullopt, std::move(entry)});
    if (!sent)
        return Err{"Failed to push log to tab " + tab_id + ": " +
                   std::string(runtime::to_string(sent.error()))};
    return ok;
}

Result<void> TabManager::set_tab_name(const std::string& tab_id, const std::string& name) const {
    std::lock_guard lock(shared_->tabs_mutex);
    auto it = shared_->tabs.find(tab_id);
    if (it == shared_->tabs.end())
        return Err{not_found(tab_id)};
    const std::string wanted = normalize_tab_name(name);
    for (const auto& [id, tab] : shared_->tabs)
        if (id != tab_id && normalize_tab_name(tab.get_name()) == wanted)
            return Err{"Tab name '" + name + "' already exists"};
    it->second.set_name(name);
    return ok;
}

// Replaces the whole order, so the caller should pass the ids of all tabs that list_tabs and
// walk_in_order are to show. Unknown ids are dropped: with tabs a and b open, {b, x, a} becomes
// {b, a}. Holding tabs_mutex keeps tabs from being closed between the check and the assignment.
void TabManager::set_tab_order(const std::vector<std::string>& ids) const {
    std::lock_guard lock(shared_->tabs_mutex);
    std::lock_guard order_lock(shared_->order_mutex);
    std::vector<std::string> order;
    for (const auto& id : ids)
        if (shared_->tabs.contains(id))
            order.push_back(id);
    shared_->order = std::move(order);
}

std::vector<std::string> TabManager::list_tabs() const {
    std::lock_guard lock(shared_->order_mutex);
    return shared_->order;
}

bool TabManager::has_tab(const std::string& tab_id) const {
    std::lock_guard lock(shared_->tabs_mutex);
    return shared_->tabs.contains(tab_id);
}

// Returns a copy of the handle, which shares the tab's state and holds a sender. A caller that
// keeps it can go on using the tab after close_tab, and the worker keeps running until the last
// such sender is gone.
Result<TabContext> TabManager::get_context(const std::string& tab_id) const {
    std::lock_guard lock(shared_->tabs_mutex);
    auto it = shared_->tabs.find(tab_id);
    if (it == shared_->tabs.end())
        return Err{not_found(tab_id)};
    return it->second;
}

// Compares names exactly as stored, unlike the uniqueness check: "errors" does not find a tab
// named "Errors". If several tabs match, the first in the map's iteration order is returned.
std::optional<std::string> TabManager::get_tab_by_name(const std::string& name) const {
    std::lock_guard lock(shared_->tabs_mutex);
    for (const auto& [id, tab] : shared_->tabs)
        if (tab.get_name() == name)
            return id;
    return std::nullopt;
}

Result<TabStats> TabManager::get_stats(const std::string& tab_id) const {
    std::lock_guard lock(shared_->tabs_mutex);
    auto it = shared_->tabs.find(tab_id);
    if (it == shared_->tabs.end())
        return Err{not_found(tab_id)};
    return it->second.get_stats();
}

// Calls visit with both locks held, so the order and the map stay consistent during the walk. A
// callback should use the tab it is given and not call methods such as get_context, which would
// lock tabs_mutex again. Ids with no tab behind them are skipped.
template <class Visit>
void TabManager::walk_in_order(Visit&& visit) const {
    std::lock_guard lock(shared_->tabs_mutex);
    std::lock_guard order_lock(shared_->order_mutex);
    for (const auto& id : shared_->order) {
        auto it = shared_->tabs.find(id);
        if (it != shared_->tabs.end())
            visit(it->second);
    }
}

std::vector<TabInfo> TabManager::get_all_tabs_info() const {
    std::vector<TabInfo> out;
    walk_in_order([&](const TabContext& tab) {
        out.push_back(TabInfo{tab.id(), tab.get_name(), tab.get_stats(),
                              shared_->sources->get_tab_sources(tab.id())});
    });
    return out;
}

std::vector<TabMemoryStats> TabManager::get_all_memory_stats() const {
    std::vector<TabMemoryStats> out;
    walk_in_order([&](const TabContext& tab) { out.push_back(tab.get_memory_stats()); });
    return out;
}

std::vector<TabDependentInfo> TabManager::find_tabs_using_pipeline(const Uuid& pipeline_id) const {
    std::vector<TabDependentInfo> out;
    walk_in_order([&](const TabContext& tab) {
        auto pipeline = tab.get_pipeline();
        // Matches on the id alone, so a tab whose copy of the pipeline differs in content still
        // counts as a user of it.
        if (pipeline && pipeline->id == pipeline_id)
            out.push_back({tab.id(), tab.get_name()});
    });
    return out;
}

// ---------------------------------------------------------------------------
// Forwarded operations: look the tab up, then act with the registry unlocked.

#define TARNWICK_TAB_OR_RETURN(context, tab_id)          \
    auto context##_result = get_context(tab_id);         \
    if (!context##_result)                               \
        return Err{std::move(context##_result).error()}; \
    const TabContext& context = *context##_result

Result<std::string> TabManager::add_marker(const std::string& tab_id, std::string label,
                                           std::optional<std::string> inserted_after_log_id,
                                           std::optional<std::string> color) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    return tab.add_marker(std::move(label), std::move(inserted_after_log_id), std::move(color));
}

Result<void> TabManager::update_marker(const std::string& tab_id, const std::string& marker_id,
                                       std::optional<std::string> label,
                                       std::optional<std::string> color) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    return tab.update_marker(marker_id, std::move(label), std::move(color));
}

// Changes the store first, then updates the statistics and sends the window, so both follow the
// new pin state. clear_all_pins and set_log_limit keep the same sequence.
Result<bool> TabManager::toggle_pin(const std::string& tab_id, const std::string& log_id) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    const bool pinned = tab.store().toggle_pin(log_id);
    tab.update_stats();
    tab.emit_window_update();
    return pinned;
}

Result<void> TabManager::clear_all_pins(const std::string& tab_id) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    tab.store().clear_all_pins();
    tab.update_stats();
    tab.emit_window_update();
    return ok;
}

Result<std::vector<std::string>> TabManager::get_pinned_ids(const std::string& tab_id) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    const auto pinned = tab.store().get_pinned_ids();
    return std::vector<std::string>(pinned.begin(), pinned.end());
}

Result<std::vector<std::string>> TabManager::set_log_limit(const std::string& tab_id,
                                                           std::uint64_t limit) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    auto removed = tab.set_log_limit(limit);
    tab.update_stats();
    tab.emit_window_update();
    return removed;
}

Result<std::vector<boost::json::value>> TabManager::get_logs(const std::string& tab_id) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    return tab.store().get_all_logs();
}

// The context call returns nothing, so success here only says that the tab was found. The same
// holds for the query, field and auto-detection calls below.
Result<void> TabManager::set_viewport_guard(const std::string& tab_id,
                                            const std::vector<std::string>& log_ids,
                                            bool paused) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    tab.set_viewport_guard(log_ids, paused);
    return ok;
}

Result<void> TabManager::set_query_state(const std::string& tab_id,
                                         std::optional<std::string> query,
                                         std::optional<FieldFilters> field_filters) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    tab.set_query_state(std::move(query), std::move(field_filters));
    return ok;
}

Result<void> TabManager::set_hidden_fields(const std::string& tab_id, HiddenFields fields) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    tab.set_hidden_fields(std::move(fields));
    return ok;
}

Result<void> TabManager::set_cached_aggregated_fields(const std::string& tab_id,
                                                      event::AggregatedFields fields) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    tab.set_cached_aggregated_fields(std::move(fields));
    return ok;
}

Result<void> TabManager::set_pipe_logs(const std::string& tab_id, bool enabled,
                                       std::optional<std::string> path) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    return tab.configure_pipe_logs(enabled, std::move(path));
}

Result<void> TabManager::set_tab_pipeline(const std::string& tab_id,
                                          std::optional<log_parser::LogPipeline> pipeline,
                                          log_parser::pipeline::ProcessorMap processors) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    // Lines still held by the old multi-line joiner are stored during this call, before the new
    // processors are installed; swapping the two steps would change that. Entries already stored
    // are parsed again through reparse_logs, which the caller runs separately.
    tab.set_pipeline(std::move(pipeline));
    tab.set_processors(std::move(processors));
    return ok;
}

Result<std::size_t> TabManager::reparse_logs(const std::string& tab_id) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    return tab.reparse_logs();
}

Result<void> TabManager::start_auto_detection(const std::string& tab_id) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    tab.start_auto_detection();
    return ok;
}

Result<void> TabManager::complete_auto_detection_success(const std::string& tab_id,
                                                         const Uuid& processor_id,
                                                         std::string processor_name) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    tab.complete_auto_detection_success(processor_id, std::move(processor_name));
    return ok;
}

Result<void> TabManager::complete_auto_detection_failure(const std::string& tab_id,
                                                         std::string error, bool can_retry) const {
    TARNWICK_TAB_OR_RETURN(tab, tab_id);
    tab.complete_auto_detection_failure(std::move(error), can_retry);
    return ok;
}

#undef TARNWICK_TAB_OR_RETURN

}  // namespace tarnwick::tabs
