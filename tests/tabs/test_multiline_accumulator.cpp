/*
 * Tests the streaming accumulator that joins log lines into one entry, using a rule whose pattern
 * marks the first line of an entry. Lines go in through process, which returns whatever the new
 * line causes to be released. What stays buffered comes out through flush_timed_out once the
 * source has been quiet long enough, or through flush_all. Buffers are held per source, and time
 * comes from a ManualClock, so the time-out tests move it by hand and never sleep. Most results
 * are compared as the short strings that released builds.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "tabs/multiline_accumulator.hpp"

using namespace tarnwick;
using namespace tarnwick::tabs;
using namespace tarnwick::tabs::multiline_accumulator;
using log_parser::MultilinePatternType;
using log_parser::MultilineRule;
using server::log_entry::Json;
using server::log_entry::LogEntry;
using server::log_entry::Multiline;
using server::log_entry::Raw;

namespace {

// Unless told otherwise, rules built here time out after 100 ms and drop blank lines.
MultilineRule regex_rule(std::string pattern, std::uint64_t timeout_ms = 100, bool blanks = false) {
    MultilineRule r;
    r.start_pattern = std::move(pattern);
    r.pattern_type = MultilinePatternType::Regex;
    r.timeout_ms = timeout_ms;
    r.include_blank_lines = blanks;
    return r;
}

SourcedLogEntry raw(std::string text, std::optional<std::string> source = std::nullopt) {
    return {std::move(source), LogEntry(Raw{std::move(text)})};
}

/// "source:text" per released entry.
std::string released(const std::vector<SourcedLogEntry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        if (!out.empty())
            out += " | ";
        // An absent source prints as "-", whereas an empty one would print as nothing before the
        // colon. std::get throws for other kinds of entry, so using this helper also asserts that
        // released entries are Raw.
        out += (e.source ? *e.source : "-") + ":" + std::get<Raw>(e.entry.value).text;
    }
    return out;
}

// The clock is declared first because acc is initialised from it. Both hold the same clock, so
// advancing it here moves the accumulator's time.
struct Fixture {
    std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
    StreamingMultilineAccumulator acc;

    // The result of create is dereferenced unchecked, so the rule must be valid. Tests of bad
    // rules call create directly.
    explicit Fixture(const MultilineRule& rule)
        : acc(std::move(*StreamingMultilineAccumulator::create(rule, clock))) {}
};

}  // namespace

TEST(MultilineAccumulator, StartLinesReleaseThePreviousEntry) {
    // The pattern matches a line whose first character is not white space, so indented lines are
    // continuations.
    Fixture f(regex_rule(R"(^\S)"));
    EXPECT_EQ(released(f.acc.process(raw("Exception in thread"))), "");
    EXPECT_EQ(released(f.acc.process(raw("    at A"))), "");
    EXPECT_EQ(released(f.acc.process(raw("    at B"))), "");
    // A start line releases what was buffered before it and is then buffered itself, so "Next"
    // appears only at the flush. The first flush empties the buffer and the second finds nothing.
    EXPECT_EQ(released(f.acc.process(raw("Next"))), "-:Exception in thread\n    at A\n    at B");
    EXPECT_EQ(released(f.acc.flush_all()), "-:Next");
    EXPECT_EQ(released(f.acc.flush_all()), "");
}

TEST(MultilineAccumulator, LinesBeforeAnyStartLineFormOneEntry) {
    Fixture f(regex_rule(R"(^\S)"));
    EXPECT_EQ(released(f.acc.process(raw("    at A"))), "");
    EXPECT_EQ(released(f.acc.process(raw("    at B"))), "");
    // Continuation lines with no start line before them are kept, indentation included, and come
    // out together when the first start line arrives.
    EXPECT_EQ(released(f.acc.process(raw("Start"))), "-:    at A\n    at B");
}

TEST(MultilineAccumulator, BlankLines) {
    struct Case {
        const char* label;
        bool include;
        const char* pattern;
        const char* result;
    };
    // In the last row the pattern matches the blank line itself, so that line releases "A" and
    // opens a new entry, which "  x" then joins. In the second row the blank line matches nothing
    // and is joined as a continuation.
    const Case cases[] = {
        {"dropped", false, R"(^\S)", "-:A\n  x"},
        {"joined", true, R"(^\S)", "-:A\n   \n  x"},
        {"a start line when the pattern matches it", true, R"(^\s*$|^A)", "-:A | -:   \n  x"},
    };
    for (const auto& c : cases) {
        Fixture f(regex_rule(c.pattern, 100, c.include));
        f.acc.process(raw("A"));
        // Only the blank line's result is kept, since it is the one step that can release
        // something before the flush: "A" has nothing ahead of it and "  x" matches neither
        // pattern.
        auto mid = f.acc.process(raw("   "));
        f.acc.process(raw("  x"));
        auto all = f.acc.flush_all();
        // Appending the flushed entries after the earlier ones keeps them in order of release.
        mid.insert(mid.end(), all.begin(), all.end());
        EXPECT_EQ(released(mid), c.result) << c.label;
    }
}

TEST(MultilineAccumulator, DroppedBlankLineKeepsTheTimeOutClock) {
    Fixture f(regex_rule(R"(^\S)", 100));
    f.acc.process(raw("A"));
    f.clock->advance(std::chrono::milliseconds(60));
    // A dropped blank line does not count as activity. The quiet time runs from "A", so 60 + 40 =
    // 100 ms reaches the limit; had the blank restarted it, only 40 ms would have passed.
    f.acc.process(raw("  "));
    f.clock->advance(std::chrono::milliseconds(40));
    EXPECT_EQ(released(f.acc.flush_timed_out()), "-:A");
}

TEST(MultilineAccumulator, SourcesKeepSeparateBuffers) {
    Fixture f(regex_rule(R"(^\S)"));
    EXPECT_EQ(released(f.acc.process(raw("A1", "tcp:1"))), "");
    EXPECT_EQ(released(f.acc.process(raw("B1", "tcp:2"))), "");
    EXPECT_EQ(released(f.acc.process(raw("  a", "tcp:1"))), "");
    // B2 releases only B1, although a line from tcp:1 came in between. A start line acts on its
    // own source's buffer.
    EXPECT_EQ(released(f.acc.process(raw("B2", "tcp:2"))), "tcp:2:B1");
    EXPECT_EQ(released(f.acc.process(raw("  b", "tcp:2"))), "");
    EXPECT_EQ(released(f.acc.process(raw("A2", "tcp:1"))), "tcp:1:A1\n  a");
    // The expected text also fixes the flush order, with tcp:1 ahead of tcp:2.
    EXPECT_EQ(released(f.acc.flush_all()), "tcp:1:A2 | tcp:2:B2\n  b");
}

TEST(MultilineAccumulator, AbsentAndEmptySourceShareABuffer) {
    Fixture f(regex_rule(R"(^\S)"));
    f.acc.process(raw("A"));
    // An empty source string lands in the same buffer as no source, so this line continues "A".
    // The merged entry is released without a source.
    f.acc.process(raw("  x", ""));
    EXPECT_EQ(released(f.acc.flush_all()), "-:A\n  x");
}

TEST(MultilineAccumulator, TimeOutBoundary) {
    struct Case {
        std::uint64_t timeout_ms;
        int quiet_ms;
        bool released;
    };
    // The limit is inclusive: 99 ms of quiet keeps the entry and 100 ms releases it. A time-out of
    // 0 releases at the next check, even if the clock has not moved.
    const Case cases[] = {{100, 99, false}, {100, 100, true}, {0, 0, true}, {100, 250, true}};
    for (const auto& c : cases) {
        Fixture f(regex_rule(R"(^\S)", c.timeout_ms));
        f.acc.process(raw("A"));
        f.clock->advance(std::chrono::milliseconds(c.quiet_ms));
        EXPECT_EQ(released(f.acc.flush_timed_out()), c.released ? "-:A" : "")
            << c.timeout_ms << " after " << c.quiet_ms;
        // A released buffer stays, empty, and releases nothing more.
        if (c.released) {
            EXPECT_EQ(released(f.acc.flush_timed_out()), "");
        }
    }
}

TEST(MultilineAccumulator, EntryKindsContributeTheirText) {
    Fixture f(regex_rule("^S"));
    // A Json entry contributes its original text, not the parsed value 1.
    f.acc.process({std::nullopt, LogEntry(Json{"S json", boost::json::value(1)})});
    // Of a Multiline entry only the first line is used; "  second" does not appear in the result.
    // The entry after it has no lines and adds nothing, not even a line break.
    f.acc.process({std::nullopt, LogEntry(Multiline{{"  first", "  second"}, std::nullopt})});
    f.acc.process({std::nullopt, LogEntry(Multiline{{}, std::nullopt})});
    EXPECT_EQ(released(f.acc.flush_all()), "-:S json\n  first");
}

TEST(MultilineAccumulator, CreationErrors) {
    auto bad_regex = StreamingMultilineAccumulator::create(regex_rule("["));
    ASSERT_FALSE(bad_regex);
    // Only the prefix is compared, because the rest of the message comes from the regex library.
    EXPECT_EQ(bad_regex.error().rfind("Invalid regex: ", 0), 0u) << bad_regex.error();
    // The pattern type is left at its default, which the expected error shows to be grok.
    MultilineRule grok;
    grok.start_pattern = "%{NOT_A_DEFAULT}";
    auto bad_grok = StreamingMultilineAccumulator::create(grok);
    ASSERT_FALSE(bad_grok);
    EXPECT_EQ(bad_grok.error(),
              "Invalid grok pattern: The given pattern definition name \"NOT_A_DEFAULT\" could not "
              "be found in the definition map");
    // The same rule is accepted once its pattern names a known definition.
    grok.start_pattern = "^%{TIMESTAMP_ISO8601}";
    EXPECT_TRUE(StreamingMultilineAccumulator::create(grok));
}

TEST(MultilineAccumulator, StreamWithoutStartLinesIsBounded) {
    Fixture f(regex_rule("^NEVER"));
    std::size_t released_lines = 0;
    // No line matches, so only the line bound can release anything. Twice the bound plus 5 lines
    // gives two full releases and leaves 5 buffered.
    for (std::size_t i = 0; i < StreamingMultilineAccumulator::kMaxBufferedLines * 2 + 5; ++i)
        for (const auto& e : f.acc.process(raw("  line")))
            released_lines +=
                static_cast<std::size_t>(std::count(std::get<Raw>(e.entry.value).text.begin(),
                                                    std::get<Raw>(e.entry.value).text.end(), '\n') +
                                         1);
    EXPECT_EQ(released_lines, StreamingMultilineAccumulator::kMaxBufferedLines * 2);
    EXPECT_EQ(f.acc.buffered_lines(), 5u);
    // A long line releases the buffer before it would pass the byte bound.
    Fixture g(regex_rule("^NEVER"));
    g.acc.process(raw("  short"));
    // The second line alone is as long as the byte bound, so adding it to "  short" would exceed
    // it. The buffered text is released first, and the long line is not part of this result.
    EXPECT_EQ(released(g.acc.process(
                  raw(std::string(StreamingMultilineAccumulator::kMaxBufferedBytes, 'x')))),
              "-:  short");
}

TEST(MultilineAccumulator, DebugLineShowsAtMost80Bytes) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::debug);
    // Prints the bare message, without time or level.
    logger->set_pattern("%v");
    // The default logger is shared by the whole process, so it is saved here and put back once
    // both lines are processed; otherwise later tests would log into this sink.
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(logger);

    // Builds 100 two-byte characters, 200 bytes in all, well over the 80 that are shown.
    std::string e100;
    for (int i = 0; i < 100; ++i)
        e100 += "\xC3\xA9";
    Fixture f(regex_rule("^x"));
    f.acc.process(raw(e100));
    f.acc.process(raw("a" + e100));
    spdlog::set_default_logger(previous);

    // 40 characters of 2 bytes fill the 80 bytes exactly. With the leading "a", 39 of them make 1
    // + 78 = 79 bytes, and a 40th would be cut in half, so the text stops at 79.
    std::string e40, e39;
    for (int i = 0; i < 40; ++i)
        e40 += "\xC3\xA9";
    for (int i = 0; i < 39; ++i)
        e39 += "\xC3\xA9";
    const auto lines = sink->last_formatted();
    const auto has = [&](const std::string& text) {
        // Searches within each captured line because the formatted text also carries a line
        // ending. The closing quote in the expected text proves where the cut falls.
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("Multiline pattern check: matched=false, line='" + e40 + "'"));
    EXPECT_TRUE(has("Multiline pattern check: matched=false, line='a" + e39 + "'"));
    EXPECT_TRUE(has("Multiline: buffered line, buffer now has 2 lines"));
}
