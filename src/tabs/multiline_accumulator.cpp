/*
 * Turns a stream of single lines into joined entries. process releases what a source has buffered
 * when a new start line arrives or the buffer is full, and only then stores the line, so an entry
 * comes out when its successor begins. The last entry of a source therefore depends on the caller
 * running flush_timed_out or flush_all. Each way out goes through release, which empties a buffer
 * but leaves it in the map. No lock is taken here, so callers sharing an instance must serialise
 * their calls.
 */
#include "tabs/multiline_accumulator.hpp"

// The debug lines are wanted whenever the configured level lets them through.
#ifndef SPDLOG_ACTIVE_LEVEL
#define SPDLOG_ACTIVE_LEVEL SPDLOG_LEVEL_TRACE
#endif
#include <spdlog/spdlog.h>

#include "log_parser/pipeline.hpp"
#include "util/utf8.hpp"

namespace tarnwick::tabs::multiline_accumulator {

namespace {

using server::log_entry::LogEntry;
using server::log_entry::Raw;

// bytes is the sum of the line lengths without separators. Adding one per line covers the
// newlines, so the string does not regrow: "ab" and "c" reserve 3 + 2 = 5 and fill 4.
std::string join(const std::vector<std::string>& lines, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

}  // namespace

StreamingMultilineAccumulator::StreamingMultilineAccumulator(
    PatternMatcher matcher, std::chrono::milliseconds timeout, bool include_blank_lines,
    std::shared_ptr<const util::Clock> clock)
    : timeout_(timeout),
      matcher_(std::move(matcher)),
      include_blank_lines_(include_blank_lines),
      clock_(std::move(clock)) {}

Result<StreamingMultilineAccumulator, std::string> StreamingMultilineAccumulator::create(
    const log_parser::MultilineRule& rule, std::shared_ptr<const util::Clock> clock) {
    const auto type_name = log_parser::diagnostic_name(rule.pattern_type);
    SPDLOG_INFO("Creating multiline accumulator: pattern_type={}, pattern='{}', timeout={}ms",
                type_name, rule.start_pattern, rule.timeout_ms);
    // Compiled before anything is constructed, so a bad pattern yields an error and no
    // accumulator.
    auto matcher = PatternMatcher::compile(rule.start_pattern, rule.pattern_type);
    const bool regex = rule.pattern_type == log_parser::MultilinePatternType::Regex;
    if (!matcher)
        return Err{(regex ? "Invalid regex: " : "Invalid grok pattern: ") +
                   std::move(matcher).error()};
    if (regex)
        SPDLOG_INFO("Regex pattern compiled successfully");
    else
        SPDLOG_INFO("Grok pattern compiled successfully");
    // Time-outs beyond what a duration holds are as good as never.
    const auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(
        std::min<std::uint64_t>(rule.timeout_ms, std::uint64_t{1} << 52)));
    return StreamingMultilineAccumulator(std::move(*matcher), timeout, rule.include_blank_lines,
                                         std::move(clock));
}

// The map entry stays, so the flush loops can call this while iterating. An empty key is turned
// back into an absent source. The result is a Raw entry made of the joined text alone; other data
// of the incoming entries is not carried over.
SourcedLogEntry StreamingMultilineAccumulator::release(const std::string& key, Buffer& buffer) {
    SourcedLogEntry out;
    if (!key.empty())
        out.source = key;
    out.entry = LogEntry(Raw{join(buffer.lines, buffer.bytes)});
    buffer.lines.clear();
    buffer.bytes = 0;
    return out;
}

// Returns at most one entry. For start line A, continuations B and C and then start line D, the
// first three calls return nothing, and the fourth returns A, B and C joined while D stays
// buffered.
std::vector<SourcedLogEntry> StreamingMultilineAccumulator::process(SourcedLogEntry entry) {
    std::vector<SourcedLogEntry> result;
    const std::string_view line = entry.entry.raw_text();
    // Returns before the buffer is touched, so a skipped blank line does not restart the source's
    // quiet time.
    if (!include_blank_lines_ && utf8::trim(line).empty()) {
        SPDLOG_DEBUG("Multiline: skipping blank line");
        return result;
    }
    const bool start = matcher_.is_start(line);
    // The macro's arguments are evaluated even when the level is off; this test spares the
    // truncation.
    if (spdlog::should_log(spdlog::level::debug))
        SPDLOG_DEBUG("Multiline pattern check: matched={}, line='{}'", start,
                     log_parser::pipeline::apply_limit(line, 80).text);

    // An absent source and an empty one share the empty key and thus one buffer.
    const std::string_view key =
        entry.source ? std::string_view(*entry.source) : std::string_view();
    auto it = buffers_.find(key);
    if (it == buffers_.end()) {
        it = buffers_.emplace(std::string(key), Buffer{}).first;
        it->second.last_activity = clock_->steady_now();
    }
    Buffer& buffer = it->second;
    // Tested before the line is added: 1,048,570 bytes held plus a line of 10 exceed 1,048,576, so
    // the buffer goes first. A single line above the bound is still stored whole, because an empty
    // buffer is not released.
    const bool full =
        buffer.lines.size() >= kMaxBufferedLines || buffer.bytes + line.size() > kMaxBufferedBytes;
    // The emptiness test keeps the first start line of a source from producing an empty entry.
    // After a release for size, the continuation lines that follow form an entry without a start
    // line.
    if (!buffer.lines.empty() && (start || full)) {
        // Counted now because release clears the lines.
        const std::size_t count = buffer.lines.size();
        result.push_back(release(it->first, buffer));
        const auto& text = std::get<Raw>(result.back().entry.value).text;
        if (start)
            SPDLOG_DEBUG("Multiline: flushing {} lines ({} chars) due to new entry start", count,
                         text.size());
        else
            SPDLOG_DEBUG("Multiline: flushing {} lines ({} chars) at the buffer's size limit",
                         count, text.size());
    }
    buffer.lines.emplace_back(line);
    buffer.bytes += line.size();
    buffer.last_activity = clock_->steady_now();
    SPDLOG_DEBUG("Multiline: buffered line, buffer now has {} lines", buffer.lines.size());
    return result;
}

// One clock reading serves all buffers. The bound is inclusive: with a time-out of 500 ms, a
// buffer quiet for 499 ms stays and one quiet for 500 ms goes.
std::vector<SourcedLogEntry> StreamingMultilineAccumulator::flush_timed_out() {
    std::vector<SourcedLogEntry> result;
    const util::SteadyTime now = clock_->steady_now();
    for (auto& [key, buffer] : buffers_) {
        if (buffer.lines.empty() || now - buffer.last_activity < timeout_)
            continue;
        const std::size_t count = buffer.lines.size();
        result.push_back(release(key, buffer));
        SPDLOG_DEBUG("Multiline: timeout flush {} lines ({} chars) from source '{}'", count,
                     std::get<Raw>(result.back().entry.value).text.size(), key);
    }
    return result;
}

// Ignores the time-out. Entries come out in key order, not in order of arrival.
std::vector<SourcedLogEntry> StreamingMultilineAccumulator::flush_all() {
    std::vector<SourcedLogEntry> result;
    for (auto& [key, buffer] : buffers_)
        if (!buffer.lines.empty())
            result.push_back(release(key, buffer));
    return result;
}

std::size_t StreamingMultilineAccumulator::buffered_lines() const {
    std::size_t n = 0;
    for (const auto& [key, buffer] : buffers_)
        n += buffer.lines.size();
    return n;
}

}  // namespace tarnwick::tabs::multiline_accumulator

namespace tarnwick::tabs::multiline_accumulator {

// Leaves out the newlines that join adds, so released text can be slightly longer than this sum.
std::size_t StreamingMultilineAccumulator::buffered_bytes() const {
    std::size_t n = 0;
    for (const auto& [key, buffer] : buffers_)
        n += buffer.bytes;
    return n;
}

}  // namespace tarnwick::tabs::multiline_accumulator
