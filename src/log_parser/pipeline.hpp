#pragma once
// The ingestion pipeline: grouping lines into entries, and running a
// pipeline's steps over one entry with the hand-off of fields between steps.

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "log_parser/log_pipeline.hpp"
#include "log_parser/multiline_rule.hpp"
#include "log_parser/parser_error.hpp"
#include "log_parser/processor.hpp"
#include "util/uuid.hpp"

namespace tarnwick::log_parser::pipeline {

using ProcessorMap = std::unordered_map<Uuid, LogProcessor>;

struct IngestionResult {
    std::optional<std::string> processor_name;
    std::optional<std::string> format;
    std::optional<boost::json::value> fields;
    std::optional<Uuid> processor_id;
    bool unparsed = true;
};

/// Lines of `text`: cut after each "\n", each losing its "\n" or "\r\n".
std::vector<std::string_view> split_lines(std::string_view text);

/// Entries of `text`: every line that is not blank, or groups that each begin
/// at a line the rule's start pattern matches.
ParseResult<std::vector<std::string>> group_entries(std::string_view text,
                                                    const std::optional<MultilineRule>& rule);

enum class Cut : bool { No = false, Yes = true };

struct Limited {
    std::string_view text;
    Cut cut;
};

/// The longest prefix of at most `limit` bytes that ends on a character boundary.
Limited apply_limit(std::string_view text, std::optional<std::uint64_t> limit);

/// Adds "timestamp" from "date" and "time" texts to an object that has none
/// of "timestamp", "ts" and "@timestamp".
void ensure_timestamp_field(boost::json::value& value);

IngestionResult parse_for_ingestion(std::string_view raw, const LogPipeline& pipeline,
                                    const ProcessorMap& processors);

}  // namespace tarnwick::log_parser::pipeline
