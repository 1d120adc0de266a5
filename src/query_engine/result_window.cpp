#include "query_engine/result_window.hpp"

#include <algorithm>
#include <vector>

#include "util/utf8.hpp"

namespace tarnwick::query_engine {

WindowedLogs window_from_vec(std::vector<log_store::LogRef> entries,
                             const std::optional<std::string>& anchor, WindowDirection direction,
                             std::uint64_t limit) {
    return log_store::window_from_refs(std::move(entries), anchor, direction, limit);
}

WindowDirection parse_window_direction(std::optional<std::string_view> text) {
    if (!text)
        return WindowDirection::Latest;
    std::string lower(*text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    if (lower == "older" || lower == "before")
        return WindowDirection::Before;
    if (lower == "after" || lower == "newer")
        return WindowDirection::After;
    return WindowDirection::Latest;
}

std::uint64_t window_limit(std::optional<std::uint64_t> limit) {
    if (!limit)
        return kDefaultWindowLimit;
    return *limit == 0 ? 1 : *limit;
}

std::string normalize_query_text(std::optional<std::string_view> query) {
    if (!query)
        return {};
    const std::string_view t = utf8::trim(*query);
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        // U+201C, U+201D are E2 80 9C/9D; U+2018, U+2019 are E2 80 98/99.
        if (static_cast<unsigned char>(t[i]) == 0xE2 && i + 2 < t.size() &&
            static_cast<unsigned char>(t[i + 1]) == 0x80) {
            const auto c = static_cast<unsigned char>(t[i + 2]);
            if (c == 0x9C || c == 0x9D) {
                out.push_back('"');
                i += 2;
                continue;
            }
            if (c == 0x98 || c == 0x99) {
                out.push_back('\'');
                i += 2;
                continue;
            }
        }
        out.push_back(t[i]);
    }
    return out;
}

namespace {

// Most entries fail on their summary or their text alone; only the rest are
// read back into a value.
bool passes(const LogFilter& filter, const log_store::LogRecord& r) {
    if (!filter.may_match_signature(r.signature()))
        return false;
    if (!(r.is_ascii() ? filter.may_match_ascii_text(r.searchable_text())
                       : filter.may_match_text(r.searchable_text())))
        return false;
    if (r.has_json_value())
        return filter.may_match_fields(r.signature(), r.searchable_text()) &&
               r.with_json_value(
                   [&](const boost::json::value& v) { return filter.test_json_value(v); });
    return r.with_value([&](const boost::json::value& v) { return filter(v); });
}

}  // namespace

std::vector<log_store::LogRef> filter_store(const log_store::LogStore& store,
                                            std::string_view query, std::string_view message_field,
                                            const FieldFilterMap* filters) {
    const LogFilter filter(query, message_field, filters);
    if (filter.keeps_everything())
        return store.snapshot();
    // Tested in place under the store's read lock: only kept entries are
    // copied, and entries that fail by their signature are not read at all.
    const auto reads = filter.reads_stored_text() ? log_store::SelectReads::RecordsAndTexts
                                                  : log_store::SelectReads::Records;
    return store.select([&](const log_store::LogRecord& r) { return passes(filter, r); }, reads,
                        filter.required_signature());
}

std::vector<log_store::LogRef> filter_refs(std::vector<log_store::LogRef> refs,
                                           const LogFilter& filter) {
    if (filter.keeps_everything())
        return refs;
    const std::size_t n = refs.size();
    std::size_t kept = 0;
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < n; ++i) {
        // Records live apart on the heap: ask for the next ones early.
        if (i + kAhead < n)
            __builtin_prefetch(refs[i + kAhead].get());
        if (!passes(filter, *refs[i]))
            continue;
        if (kept != i)
            refs[kept] = std::move(refs[i]);
        ++kept;
    }
    refs.resize(kept);
    return refs;
}

WindowedLogs store_window(const log_store::LogStore& store, const WindowRequest& request) {
    if (!request.narrows())
        return store.get_window(request.anchor, request.direction, request.limit);
    return window_from_vec(filter_store(store, request.query, request.message_field,
                                        request.filters ? &*request.filters : nullptr),
                           request.anchor, request.direction, request.limit);
}

std::string strip_ansi_codes(std::string_view text) {
    constexpr char kEsc = '\x1b';
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c != kEsc) {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= n) {  // a final ESC stays
            out.push_back(c);
            break;
        }
        const char next = text[i + 1];
        if (next == '[') {
            i += 2;
            while (i < n &&
                   !((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z')))
                ++i;
            if (i < n)
                ++i;  // the final letter
            continue;
        }
        if (next == ']') {
            i += 2;
            while (i < n) {
                if (text[i] == '\x07') {
                    ++i;
                    break;
                }
                if (text[i] == kEsc && i + 1 < n) {
                    if (text[i + 1] == '\\') {
                        i += 2;
                        break;
                    }
                    if (text[i + 1] == '\x07') {  // ESC BEL: ended at the BEL
                        i += 2;
                        break;
                    }
                    i += 2;  // ESC and any other character are dropped
                    continue;
                }
                ++i;
            }
            continue;
        }
        out.push_back(c);
        out.push_back(next);
        i += 2;
    }
    return out;
}

}  // namespace tarnwick::query_engine
