/*
 * Turns a model's free-form reply into a schema in at most two reads. The reply is narrowed to a
 * trimmed candidate and read as it stands; a repaired copy is read only when that fails, so text
 * that already reads is never altered. An error is built from the first read, because its position
 * fits the candidate and not the repaired copy. The candidate is a view into the reply, which must
 * stay alive throughout.
 */
#include "llm/schema_response.hpp"

#include <re2/re2.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/utf8.hpp"

namespace tarnwick::llm {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonMarker = "```json";
constexpr std::size_t kExcerptBytes = 100;

constexpr std::string_view kMalformed =
    "LLM returned malformed JSON (try again or use a different model)";

// The lines of a text, each without its line break (a carriage return before
// the line feed belongs to the break); no empty line after a final break.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// At most `limit` bytes of `line`, cut back to the start of a character.
std::string_view cut_at_character(std::string_view line, std::size_t limit) {
    std::size_t end = std::min(limit, line.size());
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves left past them: with
    // limit 100 and a three-byte character at bytes 99 to 101, end drops from 100 to 99. The size
    // test must precede line[end], which does not exist when the whole line fits.
    while (end > 0 && end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    return line.substr(0, end);
}

// "\n  Line L: excerpt\n         ^" under the byte where reading stopped.
std::string location_block(std::string_view candidate, json::Position where) {
    const auto lines = split_lines(candidate);
    // Line numbers count from 1. An empty candidate splits into no lines, so the message then goes
    // out without an excerpt.
    if (where.line < 1 || where.line > lines.size())
        return {};
    const std::string_view line = lines[where.line - 1];
    std::string excerpt(line.size() > kExcerptBytes ? cut_at_character(line, kExcerptBytes) : line);
    if (line.size() > kExcerptBytes)
        excerpt += "...";
    const std::size_t column = where.column == 0 ? 0 : where.column - 1;
    const std::size_t offset = std::min(excerpt.size(), column);
    std::string block = "\n  Line " + std::to_string(where.line) + ": " + excerpt + "\n";
    block.append(9 + offset, ' ');
    block.push_back('^');
    return block;
}

}  // namespace

std::string_view extract_candidate(std::string_view reply) {
    // The json marker begins with the plain fence, so it is looked for first: a marked block wins
    // even when an unmarked one precedes it.
    if (const std::size_t at = reply.find(kJsonMarker); at != std::string_view::npos) {
        std::string_view block = reply.substr(at + kJsonMarker.size());
        if (const std::size_t next = block.find(kJsonMarker); next != std::string_view::npos)
            block = block.substr(0, next);
        // Without a closing fence the block runs on to the end of the reply, so an answer that was
        // cut off still reaches the repair.
        if (const std::size_t close = block.find(kFence); close != std::string_view::npos)
            block = block.substr(0, close);
        return block;
    }
    if (const std::size_t at = reply.find(kFence); at != std::string_view::npos) {
        std::string_view block = reply.substr(at + kFence.size());
        if (const std::size_t close = block.find(kFence); close != std::string_view::npos)
            block = block.substr(0, close);
        return block;
    }
    return reply;
}

std::string repair_json(std::string_view candidate) {
    // The class is Unicode White_Space: its controls, U+0085 and the separators.
    static const re2::RE2 kTrailingComma(R"(,([\t-\r\x{85}\p{Z}]*[}\]]))");
    std::string text(candidate);
    re2::RE2::GlobalReplace(&text, kTrailingComma, R"(\1)");
    const auto count = [&](char c) { return std::count(text.begin(), text.end(), c); };
    const auto open_brackets = count('[') - count(']');
    const auto open_braces = count('{') - count('}');
    // The differences are signed, and a surplus of closers must not reach the cast. For {"a":[1,2
    // both are 1, which gives {"a":[1,2]}.
    if (open_brackets > 0)
        text.append(static_cast<std::size_t>(open_brackets), ']');
    if (open_braces > 0)
        text.append(static_cast<std::size_t>(open_braces), '}');
    return text;
}

LlmResult<FormatSchema> parse_schema_response(std::string_view reply) {
    const std::string_view candidate = utf8::trim(extract_candidate(reply));
    auto first = json::read_text<FormatSchema>(candidate);
    if (first)
        return std::move(*first);
    if (auto second = json::read_text<FormatSchema>(repair_json(candidate))) {
        SPDLOG_INFO("[LLM] Parsed schema after JSON fix");
        return std::move(*second);
    }
    SPDLOG_WARN("[LLM] Failed to parse response after 2 attempts. Response length: {} chars",
                candidate.size());
    return Err{LlmError::parse(std::string(kMalformed) +
                               location_block(candidate, first.error().position()))};
}

}  // namespace tarnwick::llm
