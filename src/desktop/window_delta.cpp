/*
 * Turns a tab's window payload into views of its entries and writes, for one page, either the
 * whole window or the entries its previous window lacks. Each read function checks the layout,
 * fills the entries and the index in step, and ends with index_entries, which takes the tab id
 * from the head and sorts the index. append_for_page then compares that index with the page's
 * previous one through find, which needs the sorted order. Entries stay views into the payload the
 * window holds, so text is copied just when output is appended. Text out of layout gives null.
 */
#include "desktop/window_delta.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cstring>
#include <functional>

namespace tarnwick::desktop {

namespace {

// The end of the string whose opening quote is at `at`, or npos. Log text is
// mostly string content: the closing quote is found with memchr, and a quote
// is escaped when an odd run of backslashes stands before it.
std::size_t skip_string(std::string_view text, std::size_t at) {
    const char* const begin = text.data() + at + 1;
    const char* const end = text.data() + text.size();
    for (const char* from = begin; from < end;) {
        const auto* quote =
            static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
        if (quote == nullptr)
            return std::string_view::npos;
        // The count backwards stops at begin, so the opening quote and what precedes it never take
        // part. In a\\" the two backslashes pair up and the quote closes the string; in a\" the
        // single one escapes it and the search resumes after that quote.
        const char* run = quote;
        while (run > begin && run[-1] == '\\')
            --run;
        if (((quote - run) & 1) == 0)
            return static_cast<std::size_t>(quote + 1 - text.data());
        from = quote + 1;
    }
    return std::string_view::npos;
}

// The end of the object or array starting at `at`, or npos. Sixteen bytes
// are looked at a time for quotes, backslashes and brackets, and only those
// are stepped through: most of a log entry is plain string content.
std::size_t end_of_container(std::string_view text, std::size_t at) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open_brace = _mm_set1_epi8('{');
    const __m128i close_brace = _mm_set1_epi8('}');
    const __m128i open_bracket = _mm_set1_epi8('[');
    const __m128i close_bracket = _mm_set1_epi8(']');
    // The character at `at` must be an opening bracket: it raises depth to 1 before anything can
    // lower it, and an unsigned depth of 0 would wrap on a decrement.
    std::size_t depth = 0;
    bool in_string = false;
    std::size_t skip_until = 0;  // the character after a backslash is content
    // Takes one special character and answers true when it closes the container. Calls must come
    // in rising order of position, since in_string, depth and skip_until carry over from one to
    // the next, across chunks and into the byte loop.
    auto step = [&](std::size_t pos) -> bool {
        if (pos < skip_until)
            return false;
        const char c = data[pos];
        if (c == '\\') {
            // Holding a position rather than a flag lets an escape span two chunks. With a chunk
            // at 0, a backslash at 15 sets 17, so a quote at 16, first in the next chunk, is
            // passed over.
            skip_until = pos + 2;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (!in_string) {
            if (c == '{' || c == '[')
                ++depth;
            else if (--depth == 0)
                return true;
        }
        return false;
    };
    std::size_t i = at;
    // The bound keeps each sixteen-byte load inside the text, and the unaligned load allows `at`
    // to be any offset.
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                _mm_or_si128(_mm_cmpeq_epi8(chunk, open_brace),
                             _mm_cmpeq_epi8(chunk, close_brace))),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, open_bracket),
                         _mm_cmpeq_epi8(chunk, close_bracket)));
        // Bit n of the mask stands for byte i + n. Taking the lowest set bit and then clearing it
        // visits the hits in text order, as step needs: a mask of binary 100100 gives i + 2, then
        // i + 5.
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
             mask &= mask - 1) {
            const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (step(pos))
                return pos + 1;
        }
    }
    // Fewer than sixteen bytes remain here; they go through the same step, so a string or bracket
    // opened in an earlier chunk is still accounted for.
    for (; i < size; ++i) {
        const char c = data[i];
        if ((c == '"' || c == '\\' || c == '{' || c == '}' || c == '[' || c == ']') && step(i))
            return i + 1;
    }
    return std::string_view::npos;
}

// The end of the JSON value starting at `at` (no white space: the builder
// writes compact text), or npos.
std::size_t skip_value(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return std::string_view::npos;
    const char first = text[at];
    if (first == '"')
        return skip_string(text, at);
    if (first == '{' || first == '[')
        return end_of_container(text, at);
    // A number, true, false or null runs up to the next separator. Nothing before the separator
    // means a missing value and gives npos, which is how read rejects a trailing comma as in [1,].
    std::size_t i = at;
    while (i < text.size() && text[i] != ',' && text[i] != ']' && text[i] != '}')
        ++i;
    return i > at ? i : std::string_view::npos;
}

// Standard hashes are only sure to agree within one run of the program, so an index must not be
// stored and compared in a later run.
std::uint64_t hash_of(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

void append_number(std::string& out, std::uint64_t n) {
    out += std::to_string(n);
}

}  // namespace

std::int64_t WindowIndex::find(std::uint32_t length, std::uint64_t hash) const {
    // Pairing the hash with position 0 lands on the first pair of that hash, so among equal
    // entries the lowest position wins. Entries with the same hash but another length are stepped
    // over.
    auto it = std::lower_bound(by_hash.begin(), by_hash.end(), std::pair{hash, std::uint32_t{0}});
    for (; it != by_hash.end() && it->first == hash; ++it) {
        if (entries[it->second].length == length)
            return it->second;
    }
    return -1;
}

namespace {

// The constant ends with the id's opening quote, which is why skip_string is started at
// kHead.size() - 1.
constexpr std::string_view kHead = R"({"tabId":")";
constexpr std::string_view kLogs = R"(,"window":{"logs":[)";

}  // namespace

bool IndexedWindow::add_entry(std::string_view entry) {
    if (entry.size() > UINT32_MAX)
        return false;
    // Hashed while the text is at hand in the cache.
    entries_.push_back(entry);
    // entries_ and the index grow together, so a position means the same entry in both;
    // append_for_page relies on it. Lengths are kept in 32 bits, hence the size check first.
    index_->entries.push_back({static_cast<std::uint32_t>(entry.size()), hash_of(entry)});
    return true;
}

bool IndexedWindow::add_stored(const event::EntryText& entry) {
    if (entry.text.size() > UINT32_MAX)
        return false;
    // The serial names the text: nothing of it is read.
    entries_.push_back(entry.text);
    index_->entries.push_back({static_cast<std::uint32_t>(entry.text.size()), entry.serial});
    return true;
}

bool IndexedWindow::index_entries() {
    const std::string_view text = head_;
    if (!text.starts_with(kHead))
        return false;
    const std::size_t id_end = skip_string(text, kHead.size() - 1);
    if (id_end == std::string_view::npos || text.substr(id_end, kLogs.size()) != kLogs)
        return false;
    // id_end is one past the closing quote. For the id ab, kHead takes 10 characters and id_end is
    // 13, so the length is 13 - 1 - 10 = 2.
    const std::string_view id = text.substr(kHead.size(), id_end - 1 - kHead.size());
    // Tab ids are UUIDs; an escaped one is left to the whole payload.
    if (id.empty() || id.find('\\') != std::string_view::npos)
        return false;
    tab_id_ = std::string(id);
    auto& index = *index_;
    index.by_hash.reserve(index.entries.size());
    for (std::uint32_t i = 0; i < index.entries.size(); ++i)
        index.by_hash.emplace_back(index.entries[i].hash, i);
    // Pairs sort by hash and then by position, the order that the binary search in find requires.
    std::sort(index.by_hash.begin(), index.by_hash.end());
    return true;
}

std::shared_ptr<const IndexedWindow> IndexedWindow::read(event::Payload payload) {
    if (!payload)
        return nullptr;
    const std::string_view text = *payload;
    if (!text.starts_with(kHead) || !text.ends_with('}'))
        return nullptr;
    const std::size_t id_end = skip_string(text, kHead.size() - 1);
    if (id_end == std::string_view::npos || text.substr(id_end, kLogs.size()) != kLogs)
        return nullptr;

    auto window = std::make_shared<IndexedWindow>();
    window->index_ = std::make_shared<WindowIndex>();
    std::size_t at = id_end + kLogs.size();
    window->head_ = text.substr(0, at);
    // An empty logs array skips the loop and leaves a window with no entries, which is valid.
    if (at < text.size() && text[at] != ']') {
        for (;;) {
            const std::size_t end = skip_value(text, at);
            if (end == std::string_view::npos || at > UINT32_MAX ||
                !window->add_entry(text.substr(at, end - at)))
                return nullptr;
            if (end >= text.size())
                return nullptr;
            if (text[end] == ']') {
                at = end;
                break;
            }
            if (text[end] != ',')
                return nullptr;
            at = end + 1;
        }
    }
    if (at >= text.size() || text[at] != ']')
        return nullptr;
    // The payload's last brace is left off so that append_for_page can add its own members before
    // closing. As text[at] is ']' and the text ends in '}', the length cannot wrap.
    window->rest_ = text.substr(at, text.size() - 1 - at);
    if (!window->index_entries())
        return nullptr;
    window->payload_ = std::move(payload);
    return window;
}

std::shared_ptr<const IndexedWindow> IndexedWindow::read(event::JoinedPayloadRef payload) {
    if (!payload)
        return nullptr;
    const std::string_view tail = payload->tail();
    // Here the head is tested just at its end; index_entries checks its beginning and the tab id.
    if (!payload->head().ends_with(kLogs) || !tail.starts_with(']') || !tail.ends_with('}'))
        return nullptr;
    auto window = std::make_shared<IndexedWindow>();
    window->head_ = payload->head();
    window->rest_ = tail.substr(0, tail.size() - 1);
    window->index_ = std::make_shared<WindowIndex>();
    // Marks the index so that append_for_page won't compare these serials with an index made of
    // text hashes.
    window->index_->by_serial = true;
    window->entries_.reserve(payload->items().size());
    window->index_->entries.reserve(payload->items().size());
    for (const auto& item : payload->items()) {
        if (!window->add_stored(item))
            return nullptr;
    }
    if (!window->index_entries())
        return nullptr;
    window->joined_ = std::move(payload);
    return window;
}

void IndexedWindow::append_for_page(std::string& out, const WindowIndex* previous,
                                    std::uint64_t base, std::uint64_t seq) const {
    // One triple of "windowRuns": count old entries from start on, then fresh new ones. Going from
    // A B C D to C D E gives the single run 2, 2, 1 with just E in "logs".
    struct Run {
        std::uint32_t start;
        std::uint32_t count;
        std::uint32_t fresh;
    };
    std::vector<Run> runs;
    std::vector<std::uint32_t> fresh;
    std::size_t kept = 0;
    // Serials and hashes of texts name entries in different ways.
    if (previous != nullptr && previous->by_serial != index_->by_serial)
        previous = nullptr;
    if (previous != nullptr) {
        const auto& old = previous->entries;
        const auto& now = index_->entries;
        for (std::uint32_t i = 0; i < now.size(); ++i) {
            std::int64_t match = -1;
            // Most entries follow the one before them, as in the old window.
            if (!runs.empty() && runs.back().fresh == 0) {
                // Trying the next old position first also keeps repeated entries in one run. From
                // A A to A A, find alone would answer 0 twice, while this extends the run to 0, 2,
                // 0.
                const std::size_t next = std::size_t{runs.back().start} + runs.back().count;
                if (next < old.size() && old[next].hash == now[i].hash &&
                    old[next].length == now[i].length)
                    match = static_cast<std::int64_t>(next);
            }
            if (match < 0)
                match = previous->find(now[i].length, now[i].hash);
            if (match >= 0) {
                ++kept;
                const auto position = static_cast<std::uint32_t>(match);
                // A run that already has new entries cannot take more kept ones, because the page
                // reads a run's kept entries first. From A B to A X B the runs are 0, 1, 1 and 1,
                // 1, 0.
                if (!runs.empty() && runs.back().fresh == 0 &&
                    runs.back().start + runs.back().count == position)
                    ++runs.back().count;
                else
                    runs.push_back({position, 1, 0});
            } else {
                // New entries ahead of any kept one need a run to belong to, so an empty one is
                // opened: from A to X A gives 0, 0, 1 and 0, 1, 0.
                if (runs.empty())
                    runs.push_back({0, 0, 0});
                ++runs.back().fresh;
                fresh.push_back(i);
            }
        }
    }
    out.append(head_);
    // With nothing kept, or no comparable previous window, the full entries go out without
    // "windowBase", so the result depends on no earlier window.
    if (kept == 0) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (i > 0)
                out += ',';
            out.append(entries_[i]);
        }
        out.append(rest_);
        out += R"(,"windowSeq":)";
        append_number(out, seq);
        out += '}';
        return;
    }
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        if (k > 0)
            out += ',';
        out.append(entries_[fresh[k]]);
    }
    out.append(rest_);
    out += R"(,"windowSeq":)";
    append_number(out, seq);
    out += R"(,"windowBase":)";
    append_number(out, base);
    out += R"(,"windowRuns":[)";
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (r > 0)
            out += ',';
        append_number(out, runs[r].start);
        out += ',';
        append_number(out, runs[r].count);
        out += ',';
        append_number(out, runs[r].fresh);
    }
    out += "]}";
}

std::vector<std::string> tabs_to_resend(std::string_view request) {
    // A page asks for a few tabs at most; anything larger is not a request of ours.
    constexpr std::size_t max_request = std::size_t{64} * 1024;
    constexpr std::size_t max_tabs = 64;
    std::vector<std::string> tabs;
    if (request.empty() || request.size() > max_request)
        return tabs;
    // Passing an error code makes malformed text come back as an error instead of an exception,
    // and it then yields an empty list like any other non-request.
    boost::system::error_code error;
    const auto value = boost::json::parse(request, error);
    const auto* object = error ? nullptr : value.if_object();
    const auto* list = object ? object->if_contains("resync") : nullptr;
    if (list == nullptr || !list->is_array())
        return tabs;
    // Items that aren't strings are skipped without dropping the rest, and ids after the first 64
    // are ignored. Repeated ids are kept and count towards that limit.
    for (const auto& id : list->get_array()) {
        if (id.is_string() && tabs.size() < max_tabs)
            tabs.emplace_back(id.get_string());
    }
    return tabs;
}

}  // namespace tarnwick::desktop
