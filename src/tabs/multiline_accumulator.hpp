#pragma once
// Joins the lines of multi-line entries as they stream in, one buffer per
// source: a buffer is released as one entry at the next start line of its
// source, after it has been quiet for the rule's time-out, or on flush_all.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log_parser/multiline_matcher.hpp"
#include "log_parser/multiline_rule.hpp"
#include "server/log_entry.hpp"
#include "util/clock.hpp"
#include "util/result.hpp"

namespace tarnwick::tabs::multiline_accumulator {

using PatternMatcher = log_parser::pipeline::MultilineMatcher;
using server::log_entry::SourcedLogEntry;

class StreamingMultilineAccumulator {
  public:
    /// A buffer that reaches either bound is released before it takes the
    /// next line, so a source that never sends a start line cannot grow one
    /// without limit.
    static constexpr std::size_t kMaxBufferedLines = 10'000;
    static constexpr std::size_t kMaxBufferedBytes = 1u << 20;

    /// Compiles the rule's start pattern; the error reads "Invalid regex: "
    /// or "Invalid grok pattern: " and the compiler's message.
    static Result<StreamingMultilineAccumulator, std::string> create(
        const log_parser::MultilineRule& rule,
        std::shared_ptr<const util::Clock> clock = util::system_clock());

    /// Takes one entry; returns the entry it completes, if any.
    std::vector<SourcedLogEntry> process(SourcedLogEntry entry);
    /// Releases the buffers quiet for at least the time-out.
    std::vector<SourcedLogEntry> flush_timed_out();
    /// Releases every buffer that holds lines.
    std::vector<SourcedLogEntry> flush_all();

    /// Lines and bytes held across all sources.
    std::size_t buffered_lines() const;
    std::size_t buffered_bytes() const;

  private:
    struct Buffer {
        std::vector<std::string> lines;
        std::size_t bytes = 0;
        util::SteadyTime last_activity{};
    };

    StreamingMultilineAccumulator(PatternMatcher matcher, std::chrono::milliseconds timeout,
                                  bool include_blank_lines,
                                  std::shared_ptr<const util::Clock> clock);

    static SourcedLogEntry release(const std::string& key, Buffer& buffer);

    std::chrono::milliseconds timeout_;
    std::map<std::string, Buffer, std::less<>> buffers_;
    PatternMatcher matcher_;
    bool include_blank_lines_;
    std::shared_ptr<const util::Clock> clock_;
};

}  // namespace tarnwick::tabs::multiline_accumulator
