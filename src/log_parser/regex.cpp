/*
 * Matches a text against an RE2 pattern and returns its named groups as fields. A pattern is
 * checked against the limits, rewritten to RE2's group syntax and compiled once, then kept in a
 * cache shared by all threads; in front of it each thread keeps the few patterns it used last.
 * Before a search its cost is estimated, and a search that would be too costly is not run. compile
 * hands out the cached engine itself, parse goes through the per-thread slots.
 */
#include "log_parser/regex.hpp"

#include <re2/re2.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/json/object.hpp>
#include <vector>

#include "log_parser/pattern_bounds.hpp"
#include "util/bounded_cache.hpp"
#include "util/recent_slots.hpp"

namespace tarnwick::log_parser::regex {

namespace {

struct Compiled {
    std::unique_ptr<re2::RE2> re;  // null when the pattern does not compile
    std::string error;
    // Named groups by name, sorted, with their group numbers.
    std::vector<std::pair<std::string, int>> names;
    // Atomic and mutable because threads share the entry as const, and this flag alone changes
    // after construction.
    mutable std::atomic<bool> refused_once{false};
};

BoundedCache<Compiled>& cache() {
    static BoundedCache<Compiled> instance(512);
    return instance;
}

// Returns an entry for a bad pattern too, with re null and error set, so callers must test re
// before use.
std::shared_ptr<const Compiled> compiled(std::string_view pattern) {
    return cache().get_or_make(pattern, [&] {
        auto out = std::make_shared<Compiled>();
        // Comes first, so that a pattern beyond the limits is not handed to RE2 at all.
        if (auto refused = pattern_bound_error(pattern, RegexDialect::Re2)) {
            out->error = std::move(*refused);
            return std::shared_ptr<const Compiled>(std::move(out));
        }
        RE2::Options options;
        // The error text is stored in the entry, so RE2 need not log it as well.
        options.set_log_errors(false);
        options.set_max_mem(kEngineMemoryBudget);
        const std::string rewritten = rewrite_named_groups(pattern);
        auto re = std::make_unique<re2::RE2>(rewritten, options);
        if (!re->ok()) {
            out->error = re->error();
            return std::shared_ptr<const Compiled>(std::move(out));
        }
        for (const auto& [name, index] : re->NamedCapturingGroups())
            out->names.emplace_back(name, index);
        out->re = std::move(re);
        return std::shared_ptr<const Compiled>(std::move(out));
    });
}

/// One of the patterns a thread used last, found again by its text.
struct RecentRegex {
    std::string pattern;
    std::shared_ptr<const Compiled> entry;
};

/// The per-line path: valid until this thread's next call.
const Compiled& recently_compiled(std::string_view pattern) {
    thread_local RecentSlots<RecentRegex> recent;
    if (const auto* hit = recent.find([&](const RecentRegex& r) { return r.pattern == pattern; }))
        return *hit->entry;
    RecentRegex& slot = recent.add();
    slot.pattern.assign(pattern);
    slot.entry = compiled(pattern);
    return *slot.entry;
}

}  // namespace

// Turns (?<name>...) into (?P<name>...) and copies everything else. The scan tracks escapes and
// character classes, because "(?<" is plain text there.
std::string rewrite_named_groups(std::string_view p) {
    std::string out;
    // Each rewritten group adds one character, so four groups fit without growing the string.
    out.reserve(p.size() + 4);
    bool in_class = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        // The escaped character is copied along, so that \( or \[ is not read as syntax.
        if (c == '\\') {
            out.push_back(c);
            if (i + 1 < p.size())
                out.push_back(p[++i]);
            continue;
        }
        if (in_class) {
            if (c == ']')
                in_class = false;
            out.push_back(c);
            continue;
        }
        if (c == '[') {
            in_class = true;
            out.push_back(c);
            // A ']' first in a class (after an optional '^') is literal.
            if (i + 1 < p.size() && p[i + 1] == '^')
                out.push_back(p[++i]);
            // In []a] the first ']' belongs to the class; taking it as the end would treat the
            // rest as ordinary pattern text.
            if (i + 1 < p.size() && p[i + 1] == ']')
                out.push_back(p[++i]);
            continue;
        }
        // The character after "(?<" tells a named group from the lookbehinds (?<= and (?<!, which
        // are left as they are.
        if (c == '(' && p.substr(i, 3) == "(?<" && i + 3 < p.size() && p[i + 3] != '=' &&
            p[i + 3] != '!') {
            out.append("(?P<");
            // With the loop's own step this skips the three characters "(?<", so for (?<ip>x)
            // copying resumes at the 'i' of the name.
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

Result<std::shared_ptr<const re2::RE2>, std::string> compile(std::string_view pattern) {
    auto c = compiled(pattern);
    if (!c->re)
        return Err{c->error};
    // The returned pointer aims at the engine but shares ownership of the whole entry, so the
    // engine outlives its removal from the cache.
    return std::shared_ptr<const re2::RE2>(c, c->re.get());
}

// Estimates the cost as input bytes times program size: 2,000 bytes with a program of 500 count as
// 1,000,000. The factors are widened to 64 bits before multiplying so that the product does not
// wrap at 32.
Search bounded_match(const re2::RE2& re, std::string_view input, re2::StringPiece* submatches,
                     int count) {
    const auto work = static_cast<std::uint64_t>(input.size()) *
                      static_cast<std::uint64_t>(std::max(re.ProgramSize(), 1));
    if (work > kSearchWorkBudget)
        return Search::TooCostly;
    return re.Match(input, 0, input.size(), RE2::UNANCHORED, submatches, count) ? Search::Match
                                                                                : Search::NoMatch;
}

ParseResult<ParseOutcome> parse(std::string_view input, std::string_view pattern) {
    const Compiled& c = recently_compiled(pattern);
    if (!c.re)
        return Err{ParserError::grok_compilation(c.error)};
    // Slot 0 holds the whole match, so a pattern with two groups needs three slots.
    const int groups = c.re->NumberOfCapturingGroups() + 1;
    thread_local std::vector<re2::StringPiece> match;
    // The buffer is reused by the thread from line to line; assigning clears the pieces of the
    // previous input, which may be gone.
    match.assign(static_cast<std::size_t>(groups), re2::StringPiece());
    const Search found = bounded_match(*c.re, input, match.data(), groups);
    // exchange returns the old value, so one compiled entry warns once, whichever thread comes
    // first. Relaxed order is enough because the flag guards no other data.
    if (found == Search::TooCostly && !c.refused_once.exchange(true, std::memory_order_relaxed))
        spdlog::warn(
            "A regex search of a line of {} bytes was not run: with this pattern it could take "
            "too long; such lines count as not matched by it",
            input.size());
    // A search that was not run ends as no match, not as an error.
    if (found != Search::Match)
        return ParseOutcome::no_match();
    boost::json::object fields;
    for (const auto& [name, index] : c.names) {
        const re2::StringPiece& piece = match[static_cast<std::size_t>(index)];
        if (piece.data() == nullptr)
            continue;  // the group took no part
        fields.emplace(name, std::string_view(piece.data(), piece.size()));
    }
    // A pattern without named groups, or whose named groups took no part, counts as no match
    // although the search succeeded.
    if (fields.empty())
        return ParseOutcome::no_match();
    return ParseOutcome::match(std::move(fields));
}

}  // namespace tarnwick::log_parser::regex
