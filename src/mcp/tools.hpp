#pragma once
// The seven agent tools over the tabs, one table of name, description,
// schema and handler, and the shapes in which agents see tabs and logs
// (shared with the REST API).

#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "log_store.hpp"
#include "mcp/log_records.hpp"
#include "mcp/protocol.hpp"
#include "mcp/tool_arguments.hpp"
#include "query_engine/log_filter.hpp"
#include "tabs/summaries.hpp"
#include "util/result.hpp"

namespace tarnwick {
namespace log_store {
class LogStore;
}
namespace tabs {
class TabManager;
}
}  // namespace tarnwick

namespace tarnwick::mcp::tools {

/// One tab as agents see it: its summary and its sources as JSON objects.
struct TabInfo {
    std::string id;
    std::string name;
    tabs::TabStats stats;
    std::vector<boost::json::value> sources;
};

/// Every tab, in display order.
std::vector<TabInfo> get_all_tabs_info(const tabs::TabManager& tab_manager);

std::vector<protocol::Tool> get_available_tools();

/// The tab an agent names by "tabId", "tabName" or "tabIndex", tried in that order.
Result<std::string> resolve_tab(const TabSelector& selector, const tabs::TabManager& tab_manager);
/// The same for a tool's arguments as they came.
Result<std::string> resolve_tab_id(const boost::json::value& arguments,
                                   const tabs::TabManager& tab_manager);

struct LogFields {
    std::optional<std::string> timestamp;
    boost::json::value fields;
};
LogFields extract_log_fields(const boost::json::value& stored);

/// The ids pinned in a tab's own store.
Result<PinnedSet> pinned_set(const tabs::TabManager& tab_manager, const std::string& tab_id);
boost::json::value to_log_item(const boost::json::value& stored, const PinnedSet& pinned);
boost::json::value to_tab_item(const TabInfo& tab, std::size_t index);

/// The store of a tab.
Result<log_store::LogStore> tab_store(const tabs::TabManager& tab_manager,
                                      const std::string& tab_id);

/// A search of a tab's logs: how many the tab held and how many matched, and
/// the first `limit` matches in store order.
struct SearchPage {
    std::uint64_t total = 0;
    std::uint64_t matched = 0;
    std::vector<log_store::LogRef> logs;
};

/// The logs of `store` that pass a query text (typographic quotes read as
/// plain ones) and field filters. With neither, every log matches and only
/// the page is copied.
SearchPage search_logs(const log_store::LogStore& store, std::string_view query,
                       const std::optional<query_engine::FieldFilterMap>& filters,
                       std::uint64_t limit);
boost::json::array build_tab_entries(const std::vector<TabInfo>& tabs);

/// The field filter map of an agent's "filters" array read as the tools read
/// it (`field_filters_of`). Nothing when no entry remains or `filters` is not
/// an array.
std::optional<query_engine::FieldFilterMap> field_filters_from(const boost::json::value* filters);

/// Runs the tool named `name` ("Unknown tool: …" for no tool of the table);
/// the answer is the tool's result as pretty-printed JSON text, written after
/// `prefix` (a caller's envelope, so that the answer is written once, where it
/// is sent from).
Result<std::string> call_tool(std::string_view name,
                              const std::optional<boost::json::value>& arguments,
                              const tabs::TabManager& tab_manager, log_store::LogStore& log_store,
                              std::string prefix = {});

}  // namespace tarnwick::mcp::tools
