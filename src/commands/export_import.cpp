/*
 * Turns stored definitions into export documents and feeds such documents back into the stores. An
 * export parses the id, fetches the stores and calls the storage layer's builder; the outcome,
 * still carrying any error, then goes to `answer` as JSON or to `write_to` as a file. On the
 * import side, `read_import_file` only yields text, and `analyze_import` and `execute_import` each
 * take text as their content. Nothing is kept here between those calls, so the content is passed
 * in full each time and an import does not depend on an earlier analysis.
 */
#include "commands/export_import.hpp"

#include <spdlog/spdlog.h>

#include "commands/definition_state.hpp"
#include "storage/export_import/export_builder.hpp"
#include "storage/export_import/import_document.hpp"
#include "storage/export_import/import_execution.hpp"
#include "storage/export_import/import_plan.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/path_check.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::commands::export_import {

namespace ei = storage::export_import;

namespace {

// The caller's prefix names the kind of id and the parser's own reason follows it, so one helper
// serves pipelines, processors and packs.
Result<Uuid> parse_id(std::string_view prefix, const std::string& id) {
    auto parsed = Uuid::parse_explained(id);
    if (!parsed)
        return Err{std::string(prefix) + parsed.error()};
    return *parsed;
}

/// Builds the document with `build` (given the parsed id and the stores).
template <class Build>
Result<ei::ExportFile> build_export(CommandCall& call, std::string_view invalid_prefix,
                                    const std::string& id, Build&& build) {
    // The id is parsed before the stores are fetched, so a malformed id is reported even when the
    // stores are absent as well.
    TARNWICK_TRY_ASSIGN(Uuid parsed, parse_id(invalid_prefix, id));
    TARNWICK_TRY_ASSIGN(const storage::ParserState* state, parser_state(call));
    // `build` gets references into the stores and runs before this returns; it is not kept.
    return build(parsed, *state);
}

CommandResult answer(Result<ei::ExportFile> file) {
    if (!file)
        return Err{std::move(file).error()};
    return json::to_answer(*file);
}

// The caller has already built the document when this runs, so an error in `file` waits here until
// the path has been checked. With both a bad id and a bad path, the answer is the path's error.
CommandResult write_to(Result<ei::ExportFile> file, const std::string& path) {
    TARNWICK_TRY(util::check_path(path));
    if (!file)
        return Err{std::move(file).error()};
    // Nothing touches the disk until both the path and the document have proved good. Only the
    // error's code goes into the message.
    if (auto written = util::write_file_atomically(path, ei::export_file_text(*file)); !written)
        return Err{"Failed to write file: " + util::describe_os_error(written.error().code)};
    return boost::json::value(nullptr);
}

constexpr std::string_view kInvalidPipeline = "Invalid pipeline ID: ";
constexpr std::string_view kInvalidProcessor = "Invalid processor ID: ";
constexpr std::string_view kInvalidPack = "Invalid pattern pack ID: ";

Result<ei::ExportFile> pipeline_export(CommandCall& call, const std::string& id) {
    // A pipeline export needs all three stores, a processor export two and a pack export the
    // library alone. The pointers are dereferenced unchecked, so a registered state must have them
    // set.
    return build_export(
        call, kInvalidPipeline, id, [](const Uuid& uuid, const storage::ParserState& s) {
            return ei::export_pipeline(uuid, *s.pipelines, *s.processors, *s.grok_library);
        });
}

Result<ei::ExportFile> processor_export(CommandCall& call, const std::string& id) {
    return build_export(call, kInvalidProcessor, id,
                        [](const Uuid& uuid, const storage::ParserState& s) {
                            return ei::export_processor(uuid, *s.processors, *s.grok_library);
                        });
}

Result<ei::ExportFile> pattern_pack_export(CommandCall& call, const std::string& id) {
    return build_export(call, kInvalidPack, id,
                        [](const Uuid& uuid, const storage::ParserState& s) {
                            return ei::export_pattern_pack(uuid, *s.grok_library);
                        });
}

}  // namespace

CommandResult export_pipeline(CommandCall& call, std::string id) {
    return answer(pipeline_export(call, id));
}

CommandResult export_processor(CommandCall& call, std::string id) {
    return answer(processor_export(call, id));
}

CommandResult export_pattern_pack(CommandCall& call, std::string id) {
    return answer(pattern_pack_export(call, id));
}

CommandResult export_pipeline_to_file(CommandCall& call, std::string id, std::string file_path) {
    return write_to(pipeline_export(call, id), file_path);
}

CommandResult export_processor_to_file(CommandCall& call, std::string id, std::string file_path) {
    return write_to(processor_export(call, id), file_path);
}

CommandResult export_pattern_pack_to_file(CommandCall& call, std::string id,
                                          std::string file_path) {
    return write_to(pattern_pack_export(call, id), file_path);
}

// Needs no stores, so it works whether or not the parser state is registered. The text is returned
// without being parsed as an export document.
CommandResult read_import_file(CommandCall&, std::string file_path) {
    constexpr std::string_view kFailed = "Failed to read file: ";
    TARNWICK_TRY(util::check_path(file_path));
    // The limit goes to the reader, which reports an oversized file as an error of its own kind
    // together with the size.
    auto text = util::read_regular_file(file_path, ei::kMaxExportFileBytes);
    if (!text) {
        const util::BoundedReadError& error = text.error();
        // Each case returns, so the code below uses `text` only when it holds a value. A new error
        // kind needs its own case here, or control would fall through to an empty result.
        switch (error.kind) {
            case util::BoundedReadError::Kind::System:
                return Err{std::string(kFailed) + util::describe_os_error(error.code)};
            case util::BoundedReadError::Kind::NotRegularFile:
                return Err{std::string(kFailed) + "not a regular file"};
            case util::BoundedReadError::Kind::TooLarge:
                return Err{std::string(kFailed) + ei::too_large_reason(error.size)};
        }
    }
    // The bytes become a JSON string below, and JSON text has to be valid Unicode, so other
    // encodings are refused rather than passed on.
    if (!utf8::is_valid(*text))
        return Err{std::string(kFailed) + "stream did not contain valid UTF-8"};
    return boost::json::value(boost::json::string(*text));
}

CommandResult analyze_import(CommandCall& call, std::string content) {
    TARNWICK_TRY_ASSIGN(const storage::ParserState* state, parser_state(call));
    // The import functions take the processors before the pipelines, the reverse of
    // `export_pipeline`'s order.
    TARNWICK_TRY_ASSIGN(auto analysis, ei::analyze_import(*state->processors, *state->pipelines,
                                                          *state->grok_library, content));
    return json::to_answer(analysis);
}

CommandResult execute_import(CommandCall& call, std::string content) {
    TARNWICK_TRY_ASSIGN(const storage::ParserState* state, parser_state(call));
    auto result =
        ei::execute_import(*state->processors, *state->pipelines, *state->grok_library, content);
    if (!result) {
        // Logged before the return, because the next statement moves the error text out of
        // `result`.
        spdlog::warn("Import failed: {}", result.error());
        return Err{std::move(result).error()};
    }
    // The log line carries counts only; the full result goes to the caller.
    spdlog::info("Imported {} new and {} reused definitions", result->created_count,
                 result->reused_count);
    return json::to_answer(*result);
}

}  // namespace tarnwick::commands::export_import
