/*
 * Plain value structs that describe tabs, followed by the Record specialisations that tie each
 * member to its JSON key. The structs compute nothing: whoever fills one sets each figure, totals
 * included. A new member has to be added to the matching fields tuple as well, or it stays out of
 * the record. Key style differs between records, so a key cannot be derived from the member's
 * name.
 */
#pragma once
// Tab summaries for commands, agents and the memory statistics.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log_source.hpp"
#include "log_writer.hpp"
#include "util/record.hpp"

namespace tarnwick::tabs {

struct TabStats {
    std::uint64_t log_count = 0;
    std::uint64_t memory_usage = 0;
    std::uint64_t source_count = 0;
    /// While the tab's pipe file refuses lines: why, since when, how often.
    std::optional<log_writer::PipeFailure> pipe_error;
    // Compares pipe_error too, so two tabs with equal counts differ when only one has a failing
    // pipe. PipeFailure must therefore stay comparable.
    bool operator==(const TabStats&) const = default;
};

// total_bytes is stored, not derived, so changing one of the byte counts does not update it.
struct TabMemoryStats {
    std::string tab_id;
    std::string tab_name;
    std::uint64_t log_count = 0;
    std::uint64_t log_store_bytes = 0;
    std::uint64_t aggregation_cache_bytes = 0;
    std::uint64_t total_bytes = 0;
};

// Three independent figures with no total; a reader who wants one has to add them.
struct MemoryComponentBreakdown {
    std::uint64_t log_store_total = 0;
    std::uint64_t aggregation_cache = 0;
    std::uint64_t other = 0;
};

// Holds the stats and sources by value, so it is a snapshot that does not follow the tab.
struct TabInfo {
    std::string id;
    std::string name;
    TabStats stats;
    std::vector<source_manager::LogSource> sources;
};

struct TabDependentInfo {
    std::string id;
    std::string name;
};

/// Estimated bytes per stored entry in the statistics.
inline constexpr std::uint64_t kBytesPerEntry = 500;

}  // namespace tarnwick::tabs

namespace tarnwick::json {

// These keys are in snake case, unlike those of the records below.
template <>
struct Record<tabs::TabStats> {
    static constexpr std::string_view name = "TabStats";
    static constexpr auto fields =
        std::make_tuple(field("log_count", &tabs::TabStats::log_count),
                        field("memory_usage", &tabs::TabStats::memory_usage),
                        field("source_count", &tabs::TabStats::source_count),
                        field("pipe_error", &tabs::TabStats::pipe_error));
};
// Camel case here: log_store_bytes goes out as logStoreBytes.
template <>
struct Record<tabs::TabMemoryStats> {
    using M = tabs::TabMemoryStats;
    static constexpr std::string_view name = "TabMemoryStats";
    static constexpr auto fields = std::make_tuple(
        field("tabId", &M::tab_id), field("tabName", &M::tab_name),
        field("logCount", &M::log_count), field("logStoreBytes", &M::log_store_bytes),
        field("aggregationCacheBytes", &M::aggregation_cache_bytes),
        field("totalBytes", &M::total_bytes));
};
template <>
struct Record<tabs::MemoryComponentBreakdown> {
    using M = tabs::MemoryComponentBreakdown;
    static constexpr std::string_view name = "MemoryComponentBreakdown";
    static constexpr auto fields = std::make_tuple(field("logStoreTotal", &M::log_store_total),
                                                   field("aggregationCache", &M::aggregation_cache),
                                                   field("other", &M::other));
};
// The stats are nested under their own record, so the snake case keys of TabStats appear inside
// this object.
template <>
struct Record<tabs::TabInfo> {
    static constexpr std::string_view name = "TabInfo";
    static constexpr auto fields = std::make_tuple(
        field("id", &tabs::TabInfo::id), field("name", &tabs::TabInfo::name),
        field("stats", &tabs::TabInfo::stats), field("sources", &tabs::TabInfo::sources));
};
template <>
struct Record<tabs::TabDependentInfo> {
    static constexpr std::string_view name = "TabDependentInfo";
    static constexpr auto fields = std::make_tuple(field("id", &tabs::TabDependentInfo::id),
                                                   field("name", &tabs::TabDependentInfo::name));
};

}  // namespace tarnwick::json
