/*
 * Picks the stored log entries that a query and field filters let through, and leaves the cutting
 * of the window to the store. In store_window a request that narrows nothing goes straight to the
 * store, while any other passes through filter_store and then window_from_vec. The streaming route
 * returns an object that filters later, while it is read, or null when the caller has to take
 * another route. Large lists are split among threads and the parts joined again in entry order.
 * The remaining functions turn optional arguments into plain values or clean terminal text.
 */
#include "query_engine/result_window.hpp"

#include <algorithm>
#include <vector>

#include "log_store_window_text.hpp"
#include "util/parallel_scan.hpp"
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
    // Only ASCII letters are folded, by adding 32 ('O' 0x4F becomes 'o' 0x6F), so the result does
    // not depend on the locale.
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
    // Three bytes become one at each replacement and the rest is copied, so the trimmed length is
    // room enough.
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        // U+201C, U+201D are E2 80 9C/9D; U+2018, U+2019 are E2 80 98/99.
        if (static_cast<unsigned char>(t[i]) == 0xE2 && i + 2 < t.size() &&
            static_cast<unsigned char>(t[i + 1]) == 0x80) {
            // The third byte decides which quote it is. The loop's own step comes on top of `i +=
            // 2`, so all three bytes are passed: E2 80 9C 61 E2 80 9D, seven bytes, comes out as
            // the three characters "a". Other characters starting with E2 80 are copied byte by
            // byte.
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

std::vector<log_store::LogRef> filter_store(const log_store::LogStore& store,
                                            std::string_view query, std::string_view message_field,
                                            const FieldFilterMap* filters) {
    const LogFilter filter(query, message_field, filters);
    if (filter.keeps_everything())
        return store.snapshot();
    // A large store is tested side by side, on its records at one moment.
    if (util::scan_parts(store.len(), kMaxScanThreads) > 1)
        return filter_records(store.snapshot_records(), filter);
    // Tested in place under the store's read lock: only kept entries are
    // copied, and entries that fail by their signature are not read at all.
    return store.select([&](const log_store::LogRecord& r) { return filter(r); },
                        log_store::SelectReads::RecordsAndTexts, filter.required_signature());
}

std::vector<log_store::LogRef> filter_refs(std::vector<log_store::LogRef> refs,
                                           const LogFilter& filter) {
    if (filter.keeps_everything())
        return refs;
    const std::size_t n = refs.size();
    // Which entries pass, decided side by side for a large list; kept
    // entries then move forward in place, in their order.
    std::vector<std::uint8_t> keep(n, 0);
    // Each index belongs to one part, so the threads write different bytes and need no lock. A
    // std::vector<bool> would not do here, as its neighbouring flags share a word.
    util::parallel_scan(n, kMaxScanThreads, [&](std::size_t, std::size_t begin, std::size_t end) {
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = begin; i < end; ++i) {
            // Entries lie apart in their blocks: ask for the next ones early.
            if (i + kAhead < end)
                __builtin_prefetch(refs[i + kAhead].get());
            keep[i] = filter(*refs[i]) ? 1 : 0;
        }
    });
    // `kept` is the next free place and is at most `i`, so a move does not overwrite a handle
    // still to be looked at. With keep = 1, 0, 1 the handle at 2 moves to 1 and `kept` ends as 2.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (keep[i] == 0)
            continue;
        if (kept != i)
            refs[kept] = std::move(refs[i]);
        ++kept;
    }
    refs.resize(kept);
    return refs;
}

std::vector<log_store::LogRef> filter_records(const log_store::RecordSnapshot& records,
                                              const LogFilter& filter) {
    const std::size_t n = records.size();
    // One list per part, so that threads do not share a vector. The count must come from the same
    // arguments as the scan below, or `part` could index past the end.
    std::vector<std::vector<std::uint32_t>> kept(util::scan_parts(n, kMaxScanThreads));
    util::parallel_scan(n, kMaxScanThreads,
                        [&](std::size_t part, std::size_t begin, std::size_t end) {
                            constexpr std::size_t kAhead = 8;
                            auto& out = kept[part];
                            for (std::size_t i = begin; i < end; ++i) {
                                const auto& e = records[i];
                                // The signature lies in the snapshot's entry, so a mismatch is
                                // settled without touching the record itself.
                                if (!filter.may_match_signature(e.signature))
                                    continue;
                                // Records lie apart in their blocks: ask for the next ones early.
                                if (i + kAhead < end)
                                    __builtin_prefetch(records[i + kAhead].record);
                                if (filter(*e.record))
                                    out.push_back(static_cast<std::uint32_t>(i));
                            }
                        });
    std::size_t total = 0;
    for (const auto& part : kept)
        total += part.size();
    std::vector<log_store::LogRef> out;
    out.reserve(total);
    // Joining the lists by part number restores the order of the records, which relies on the
    // parts being numbered by ascending ranges. Handles are made only here, on the calling thread,
    // once the scan is over.
    for (const auto& part : kept)
        for (const std::uint32_t i : part)
            out.push_back(records.ref(i));
    return out;
}

WindowedLogs store_window(const log_store::LogStore& store, const WindowRequest& request) {
    if (!request.narrows())
        return store.get_window(request.anchor, request.direction, request.limit);
    return window_from_vec(filter_store(store, request.query, request.message_field,
                                        request.filters ? &*request.filters : nullptr),
                           request.anchor, request.direction, request.limit);
}

std::shared_ptr<const json::TextStream> stream_store_window(const log_store::LogStore& store,
                                                            const WindowRequest& request) {
    // Without an anchor, Before has no entry to start from and is treated as the newest window,
    // like Latest.
    const bool newest = request.direction == WindowDirection::Latest ||
                        (request.direction == WindowDirection::Before && !request.anchor);
    if (!request.narrows() || !newest || request.limit < store.len() ||
        util::scan_parts(store.len(), kMaxScanThreads) == 1)
        return nullptr;
    // The test runs while the stream is read, after this function has returned. The shared pointer
    // held by the lambda keeps the filter alive until then.
    auto filter = std::make_shared<const LogFilter>(request.query, request.message_field,
                                                    request.filters ? &*request.filters : nullptr);
    // Entries may arrive between the length test above and this snapshot, so the limit is compared
    // again. With a limit of 1000 and a store that grows from 1000 to 1001, a match might have to
    // be left out, which a stream of all matches cannot do.
    log_store::RecordSnapshot records = store.snapshot_records();
    if (request.limit < records.size())
        return nullptr;  // grown past the limit meanwhile
    return log_store::matches_text_stream(
        std::move(records), [filter](const log_store::RecordSnapshot::Entry& e) {
            return filter->keeps_everything() ||
                   (filter->may_match_signature(e.signature) && (*filter)(*e.record));
        });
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
            // Parameters are skipped up to the first ASCII letter: in ESC "[31mred" the scan
            // passes "31", drops "m" and goes on at "red". A sequence with no letter takes the
            // rest of the text with it.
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
                // An ESC as the very last byte fails this test and is dropped by the plain step
                // below, so the look at `i + 1` stays in range.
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
        // ESC before any other character is not a sequence handled here, so both characters are
        // kept.
        out.push_back(c);
        out.push_back(next);
        i += 2;
    }
    return out;
}

}  // namespace tarnwick::query_engine
