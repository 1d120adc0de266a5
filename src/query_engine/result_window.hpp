#pragma once
// Windows of filtered entries for the front end, and the argument handling of
// the windowed query: direction names, the default limit, the normalised
// query text. The window rules themselves are the store's (`log_store`), so a
// window cut from a filtered list looks like one cut from the store.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log_store.hpp"
#include "query_engine/log_filter.hpp"
#include "util/text_stream.hpp"

namespace tarnwick::query_engine {

using log_store::WindowDirection;
using log_store::WindowedLogs;

inline constexpr std::uint64_t kDefaultWindowLimit = 200;
/// Threads a query or a summary over a large list of entries uses at most.
inline constexpr std::size_t kMaxScanThreads = 8;

/// A window of `entries` (already filtered; "total" is their number).
WindowedLogs window_from_vec(std::vector<log_store::LogRef> entries,
                             const std::optional<std::string>& anchor, WindowDirection direction,
                             std::uint64_t limit);

/// "older"/"before" and "after"/"newer" in any letter case; anything else,
/// and no text, is Latest.
WindowDirection parse_window_direction(std::optional<std::string_view> text);

/// The limit argument: absent gives the default, 0 counts as 1.
std::uint64_t window_limit(std::optional<std::uint64_t> limit);

/// The query as typed, trimmed, with curly quotation marks made straight.
std::string normalize_query_text(std::optional<std::string_view> query);

/// The arguments of a windowed query, already bound.
struct WindowRequest {
    std::string query;  // normalised
    std::string message_field{kDefaultMessageField};
    std::optional<FieldFilterMap> filters;
    std::optional<std::string> anchor;
    WindowDirection direction = WindowDirection::Latest;
    std::uint64_t limit = kDefaultWindowLimit;

    /// Whether a query or a non-empty filter map narrows the entries.
    bool narrows() const { return !query.empty() || (filters && !filters->empty()); }
};

/// The window of a store under a request: the store's own window when nothing
/// narrows it, else the entries that pass (tested in place under the store's
/// read lock) cut by `window_from_vec`.
WindowedLogs store_window(const log_store::LogStore& store, const WindowRequest& request);

/// The text of a narrowing request's window over a whole store when every
/// match belongs to it (the newest, with a limit of at least the store's
/// size): the records are taken at once, then filtered and written in one
/// pass while the text is read. Null for any other window, or a small store.
std::shared_ptr<const json::TextStream> stream_store_window(const log_store::LogStore& store,
                                                            const WindowRequest& request);

/// The entries of a store that pass, without copying a value.
std::vector<log_store::LogRef> filter_store(const log_store::LogStore& store,
                                            std::string_view query, std::string_view message_field,
                                            const FieldFilterMap* filters);
/// The handles whose records pass `filter`, in their order (kept in place).
std::vector<log_store::LogRef> filter_refs(std::vector<log_store::LogRef> refs,
                                           const LogFilter& filter);
/// Handles onto the records of `records` that pass `filter`, in their order:
/// tested side by side for a large store, by signature first, and only the
/// kept ones get a handle.
std::vector<log_store::LogRef> filter_records(const log_store::RecordSnapshot& records,
                                              const LogFilter& filter);

/// `text` without terminal control sequences (ESC "[" ... letter) and
/// operating-system commands (ESC "]" ... BEL or ESC "\").
std::string strip_ansi_codes(std::string_view text);

}  // namespace tarnwick::query_engine
