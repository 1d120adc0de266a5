#pragma once
// Going back from stored values to the text they were made from: parsing a
// whole store again when a tab's pipeline changes.

#include <boost/json/object.hpp>
#include <optional>
#include <string_view>

#include "log_parser/log_pipeline.hpp"
#include "log_parser/pipeline.hpp"
#include "log_store.hpp"

namespace tarnwick::log_store {

/// The stored shape of a line a pipeline step parsed: "Structured" with
/// "raw", "format" ("unknown" when none) and "fields" ({} when none), and
/// beside it "parsed_by" and "parsed_by_name" when reported.
boost::json::object pipeline_parsed_value(std::string_view raw,
                                          log_parser::pipeline::IngestionResult result);

/// The same shape as the parts of a record. The parts refer to `raw`,
/// `result` and `processor_id_text` (where the processor's id is written).
RecordParts pipeline_parsed_parts(std::string_view raw,
                                  const log_parser::pipeline::IngestionResult& result,
                                  std::string& processor_id_text);

/// Parses every entry that has a raw text again, with the pipeline when both
/// it and the processors are given, else as JSON or plain text. Ids, pins,
/// order, "_received_at" and "_source" stay. Runs under the store's write
/// lock for the whole pass; returns the number of entries parsed again.
std::size_t reparse_all(const LogStore& store,
                        const std::optional<log_parser::LogPipeline>& pipeline,
                        const std::optional<log_parser::pipeline::ProcessorMap>& processors);

}  // namespace tarnwick::log_store
