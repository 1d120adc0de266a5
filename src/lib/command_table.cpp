/*
 * Holds the rows of the callable commands and finds one by its exact name. The rows are built
 * once, on first use, and are not changed afterwards. An index, also built on first use, points
 * into them and orders those pointers by name length, so a lookup compares bytes only within the
 * slice of names as long as the wanted one. Each row carries the function that binds the JSON
 * arguments and calls the body, so a found entry is enough to run a command. The index borrows the
 * rows, which therefore have to exist first and stay where they are.
 */
#include "lib/command_table.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "commands/aggregation.hpp"
#include "commands/auto_detect.hpp"
#include "commands/export_import.hpp"
#include "commands/grok_pack.hpp"
#include "commands/llm.hpp"
#include "commands/parse_preview.hpp"
#include "commands/pattern.hpp"
#include "commands/pipeline.hpp"
#include "commands/processor.hpp"
#include "commands/processor_test.hpp"
#include "commands/query.hpp"
#include "commands/tab.hpp"
#include "commands/tab_import.hpp"
#include "commands/tab_sources.hpp"
#include "lib/app_commands.hpp"
#include "lib/dispatcher_commands.hpp"
#include "lib/mcp_commands.hpp"

namespace tarnwick::lib {

namespace {

// Short names that keep the rows below readable. The mode is mostly plain data in a row, but
// command() checks it while the table is built: a Sync row whose body takes a command_api::Answer
// throws std::logic_error, because such a body could answer after the call has returned. Async and
// Offloaded rows pass that check.
constexpr Mode Sync = Mode::Sync;
constexpr Mode Async = Mode::Async;
constexpr Mode Offloaded = Mode::Offloaded;

using Pending = command_api::PendingRecord;
using PendingList = command_api::PendingRecordList;
using FieldFilters = std::vector<query_engine::FieldFilterParam>;
using NamedPatterns = std::vector<log_parser::NamedPattern>;

// Every command of the front end, one row each: bound by the dispatcher
// first, then those with a binding routine of their own. Argument order is
// binding order; the first argument that fails is the one reported.
std::vector<CommandEntry> build_table() {
    namespace c = commands;
    namespace tab = tarnwick::commands::tab;
    namespace agg = tarnwick::commands::aggregation;
    namespace q = tarnwick::commands::query;
    namespace proc = tarnwick::commands::processor;
    namespace pipe = tarnwick::commands::pipeline;
    namespace pat = tarnwick::commands::pattern;
    namespace grok = tarnwick::commands::grok_pack;
    namespace preview = tarnwick::commands::parse_preview;
    namespace ptest = tarnwick::commands::processor_test;
    namespace llm = tarnwick::commands::llm;
    namespace detect = tarnwick::commands::auto_detect;
    using LlmConfig = llm::LlmProviderParams;
    namespace ei = tarnwick::commands::export_import;
    // The helper in each argument slot fixes both the JSON key and the C++ type handed to the
    // body, in order after the call: the two number() slots of center_window become Body(call,
    // double, double). A count or type the body cannot take fails to compile, but the keys are
    // plain text that no compiler checks, so they must match what the front end sends. One body
    // may serve several names, as get_logs does for "get_logs" and "sync_logs". The braces form an
    // initializer_list with const elements, so each row is copied into the vector, once per
    // process.
    return {
        // The global log store and build information.
        command<&c::get_logs>("get_logs", Sync),
        command<&c::get_logs>("sync_logs", Sync),
        command<&c::clear_all_pins>("clear_all_pins", Sync),
        command<&c::get_system_info>("get_system_info", Sync),
        // Application, window and settings.
        command<&c::clear_logs>("clear_logs", Sync),
        command<&c::center_window>("center_window", Sync, number("widthRatio"),
                                   number("heightRatio")),
        command<&c::get_memory_usage>("get_memory_usage", Sync),
        command<&c::get_detailed_memory_stats>("get_detailed_memory_stats", Sync),
        command<&c::configure_log_piping>("configure_log_piping", Sync, flag("enabled"),
                                          text("path")),
        command<&c::get_settings_file_path>("get_settings_file_path", Sync),
        // Field aggregation.
        command<&agg::set_hidden_fields>("set_hidden_fields", Offloaded, text("tabId"),
                                         text_list("fields")),
        command<&agg::get_aggregated_fields>("get_aggregated_fields", Sync),
        command<&agg::set_aggregation_interval>("set_aggregation_interval", Sync, count("seconds")),
        // Tab creation, pipeline, limit and sources.
        command<&tab::create_tab>("create_tab", Async, text("tabId"), opt_text("name"),
                                  opt_count("maxLogs")),
        command<&tab::set_tab_pipeline>(
            "set_tab_pipeline", Async, text("tabId"),
            opt_record<log_parser::LogPipeline>("pipeline", "LogPipeline")),
        command<&tab::set_tab_log_limit>("set_tab_log_limit", Async, text("tabId"), count("limit")),
        command<&tab::add_tab_source>(
            "add_tab_source", Async, text("tabId"),
            record<source_manager::LogSourceType>("sourceType", "LogSourceType")),
        // Parse previews.
        command<&preview::get_parse_detail>(
            "get_parse_detail", Async,
            record<log_parser::ParseDetailRequest>("request", "ParseDetailRequest")),
        command<&preview::preview_pipeline>(
            "preview_pipeline", Async,
            record<log_parser::PipelinePreviewRequest>("request", "PipelinePreviewRequest")),
        command<&preview::preview_parse>(
            "preview_parse", Async,
            record<log_parser::PreviewParseRequest>("request", "PreviewParseRequest")),
        // Saved patterns.
        command<&pat::list_patterns>("list_patterns", Async),
        command<&pat::list_pattern_summaries>("list_pattern_summaries", Async),
        command<&pat::save_pattern>(
            "save_pattern", Async,
            record<storage::SavePatternRequest>("request", "SavePatternRequest")),
        command<&pat::delete_pattern>("delete_pattern", Async, identifier("id")),
        command<&pat::export_pattern>("export_pattern", Async, identifier("id")),
        // Processor tests.
        command<&ptest::test_processor_config>(
            "test_processor_config", Async, text("processorType"), opt_text("pattern"),
            opt_record<NamedPatterns>("additionalPatterns", "NamedPattern"), text("testInput")),
        command<&ptest::test_processor_pattern>(
            "test_processor_pattern", Async, text("processorType"), text("pattern"),
            opt_record<NamedPatterns>("additionalPatterns", "NamedPattern"), text("input")),
        // Processors.
        command<&proc::list_processors>("list_processors", Async),
        command<&proc::list_processor_summaries>("list_processor_summaries", Async),
        command<&proc::get_processor>("get_processor", Async, identifier("id")),
        command<&proc::save_processor>(
            "save_processor", Async,
            record<storage::SaveProcessorRequest>("request", "SaveProcessorRequest")),
        command<&proc::delete_processor>("delete_processor", Async, identifier("id")),
        command<&proc::duplicate_processor>("duplicate_processor", Async, identifier("id")),
        command<&proc::get_processor_dependents>("get_processor_dependents", Async,
                                                 identifier("id")),
        // Pipeline templates.
        command<&pipe::list_pipelines>("list_pipelines", Async),
        command<&pipe::list_pipeline_summaries>("list_pipeline_summaries", Async),
        command<&pipe::get_pipeline>("get_pipeline", Async, identifier("id")),
        command<&pipe::save_pipeline_template>(
            "save_pipeline_template", Async,
            record<storage::SavePipelineRequest>("request", "SavePipelineRequest")),
        command<&pipe::delete_pipeline>("delete_pipeline", Async, identifier("id")),
        command<&pipe::duplicate_pipeline>("duplicate_pipeline", Async, identifier("id")),
        command<&pipe::get_pipeline_dependents>("get_pipeline_dependents", Async, identifier("id")),
        // Grok pattern packs.
        command<&grok::list_grok_pattern_packs>("list_grok_pattern_packs", Async),
        command<&grok::list_grok_pattern_pack_summaries>("list_grok_pattern_pack_summaries", Async),
        command<&grok::get_grok_pattern_pack>("get_grok_pattern_pack", Async, identifier("id")),
        command<&grok::save_grok_pattern_pack>(
            "save_grok_pattern_pack", Async,
            record<storage::SaveGrokPatternPackRequest>("request", "SaveGrokPatternPackRequest")),
        command<&grok::delete_grok_pattern_pack>("delete_grok_pattern_pack", Async,
                                                 identifier("id")),
        command<&grok::get_grok_pack_dependents>("get_grok_pack_dependents", Async,
                                                 identifier("id")),
        command<&grok::list_all_library_patterns>("list_all_library_patterns", Async),
        command<&grok::import_grok_file>("import_grok_file", Async, text("filePath")),
        command<&grok::export_grok_pack>("export_grok_pack", Async, identifier("id")),
        command<&grok::export_grok_pack_to_file>("export_grok_pack_to_file", Async,
                                                 identifier("id"), text("filePath")),
        // Global listeners, ports, windows, fonts and profiles.
        command<&c::restart_listeners>("restart_listeners", Async, port("tcpPort"), port("udpPort"),
                                       opt_text("logFilePath")),
        command<&c::check_port_available>("check_port_available", Async, port("port"),
                                          opt_text("protocol"), opt_text("bindAddress")),
        command<&c::open_child_window>("open_child_window", Async, text("label"), text("url"),
                                       text("title"), number("width"), number("height")),
        command<&c::list_monospace_fonts>("list_monospace_fonts", Async, opt_flag("forceRefresh")),
        command<&c::export_profile>("export_profile", Async, text("path"), text("content")),
        command<&c::import_profile>("import_profile", Async, text("path")),
        // Export and import of definitions; their ids are plain text.
        command<&ei::read_import_file>("cmd_read_import_file", Async, text("filePath")),
        command<&ei::analyze_import>("cmd_analyze_import", Async, text("content")),
        command<&ei::execute_import>("cmd_execute_import", Async, text("content")),
        command<&ei::export_processor>("cmd_export_processor", Async, text("id")),
        command<&ei::export_pipeline>("cmd_export_pipeline", Async, text("id")),
        command<&ei::export_pattern_pack>("cmd_export_pattern_pack", Async, text("id")),
        command<&ei::export_processor_to_file>("cmd_export_processor_to_file", Async, text("id"),
                                               text("filePath")),
        command<&ei::export_pipeline_to_file>("cmd_export_pipeline_to_file", Async, text("id"),
                                              text("filePath")),
        command<&ei::export_pattern_pack_to_file>("cmd_export_pattern_pack_to_file", Async,
                                                  text("id"), text("filePath")),
        // MCP server and its test client.
        command<&c::start_mcp_server>("start_mcp_server", Async, port("port")),
        command<&c::stop_mcp_server>("stop_mcp_server", Async),
        command<&c::get_mcp_server_status>("get_mcp_server_status", Async),
        command<&c::connect_mcp_test_client>("connect_mcp_test_client", Async, port("port")),
        command<&c::disconnect_mcp_test_client>("disconnect_mcp_test_client", Async),
        command<&c::get_mcp_test_client_status>("get_mcp_test_client_status", Async),
        command<&c::call_mcp_test_tool>("call_mcp_test_tool", Async, text("toolName"),
                                        json_value("arguments")),
        // LLM and format detection.
        command<&llm::verify_llm_connection>("verify_llm_connection", Async,
                                             record<LlmConfig>("llmConfig", "LlmProviderParams")),
        command<&llm::detect_log_format>("detect_log_format", Async, text("rawInput"),
                                         text("parserType"),
                                         record<LlmConfig>("llmConfig", "LlmProviderParams")),
        command<&llm::refine_pattern>(
            "refine_pattern", Async,
            record<llm::PatternRefineParams>("refineParams", "PatternRefineParams"),
            record<LlmConfig>("llmConfig", "LlmProviderParams")),
        command<&detect::trigger_auto_detect>(
            "trigger_auto_detect", Async, text("tabId"), opt_text("parserType"),
            opt_record<LlmConfig>("llmConfig", "LlmProviderParams")),
        command<&c::detect_log_format_ai>("detect_log_format_ai", Async, text_list("logSamples")),
        command<&c::infer_grok_pattern_ai>("infer_grok_pattern_ai", Async, text_list("logSamples"),
                                           opt_text("context")),
        command<&c::suggest_field_names_ai>("suggest_field_names_ai", Async,
                                            text_list("logSamples"), opt_text("partialPattern")),

        // ---- Commands with a binding routine of their own.
        // Tabs.
        command<&tab::get_tab_logs>("get_tab_logs", Sync, text("tabId")),
        command<&tab::set_tab_name>("set_tab_name", Sync, text("tabId"), text("name")),
        command<&tab::get_tab_stats>("get_tab_stats", Sync, text("tabId")),
        command<&tab::set_tab_order>("set_tab_order", Sync, text_list("order")),
        command<&tab::set_tab_query>("set_tab_query", Sync, text("tabId"), opt_text("query"),
                                     opt_record<FieldFilters>("fieldFilters", "FieldFilterParam")),
        command<&tab::add_tab_marker>("add_tab_marker", Sync, text("tabId"), text("label"),
                                      opt_text("insertedAfterLogId"), opt_text("color")),
        command<&tab::clear_tab_logs>("clear_tab_logs", Sync, text("tabId"), flag("keepPinned")),
        command<&tab::clear_tab_pins>("clear_tab_pins", Sync, text("tabId")),
        command<&tab::toggle_tab_pin>("toggle_tab_pin", Sync, text("tabId"), text("logId")),
        command<&tab::list_tab_markers>("list_tab_markers", Sync, text("tabId")),
        command<&tab::list_tab_sources>("list_tab_sources", Sync, text("tabId")),
        command<&tab::reparse_tab_logs>("reparse_tab_logs", Offloaded, text("tabId")),
        command<&tab::remove_tab_marker>("remove_tab_marker", Sync, text("tabId"),
                                         text("markerId")),
        command<&tab::remove_tab_source>(
            "remove_tab_source", Sync, text("tabId"),
            record<source_manager::LogSourceType>("sourceType", "LogSourceType")),
        command<&tab::set_tab_pipe_logs>("set_tab_pipe_logs", Sync, text("tabId"), flag("enabled"),
                                         opt_text("path")),
        command<&tab::update_tab_marker>("update_tab_marker", Sync, text("tabId"), text("markerId"),
                                         opt_text("label"), opt_text("color")),
        command<&tab::get_tab_pinned_ids>("get_tab_pinned_ids", Sync, text("tabId")),
        command<&tab::get_all_tab_sources>("get_all_tab_sources", Sync),
        command<&tab::import_file_content>("import_file_content", Offloaded, text("tabId"),
                                           text("path")),
        command<&tab::set_tab_viewport_guard>("set_tab_viewport_guard", Sync, text("tabId"),
                                              text_list("logIds"), flag("paused")),
        command<&tab::close_tab>("close_tab", Sync, text("tabId")),
        command<&tab::list_tabs>("list_tabs", Sync),
        // Query windows and aggregation.
        command<&q::query_logs_window>(
            "query_logs_window", Offloaded, opt_text("tabId"), opt_text("query"),
            opt_text("messageField"), opt_record<FieldFilters>("fieldFilters", "FieldFilterParam"),
            opt_text("anchorId"), opt_text("direction"), opt_count("limit")),
        command<&agg::aggregate_fields>(
            "aggregate_fields", Offloaded, opt_text("tabId"), text("messageField"),
            opt_text("query"), opt_record<FieldFilters>("fieldFilters", "FieldFilterParam")),
        // Pins of the global store and build flags.
        command<&c::toggle_pin>("toggle_pin", Sync, text("logId")),
        command<&c::get_pinned_ids>("get_pinned_ids", Sync),
        command<&c::build_flag>("is_debug_build", Sync),
        command<&c::build_flag>("is_appstore_build", Sync),
        // Auto-detection.
        command<&detect::cancel_auto_detect>("cancel_auto_detect", Sync, text("tabId")),
        command<&detect::get_auto_detect_status>("get_auto_detect_status", Sync, text("tabId")),
        command<&detect::set_auto_detect_enabled>("set_auto_detect_enabled", Sync, text("tabId"),
                                                  flag("enabled")),
        command<&detect::clear_auto_detect_history>("clear_auto_detect_history", Sync,
                                                    text("tabId")),
        command<&detect::get_unparsed_logs>("get_unparsed_logs", Sync, text("tabId"),
                                            opt_count("limit")),
        command<&c::check_apple_intelligence_available>("check_apple_intelligence_available",
                                                        Async),
        command<&proc::list_wrapper_presets>("list_wrapper_presets", Async),
        // Paths and windows.
        command<&c::open_path>("open_path", Sync, text("path")),
        command<&c::close_child_window>("close_child_window", Sync, text("label")),
        command<&c::focus_child_window>("focus_child_window", Sync, text("label")),
        command<&c::load_window_state>("load_window_state", Sync),
        command<&c::save_window_state>("save_window_state", Sync),
        command<&c::restore_window_state>("restore_window_state", Sync),
    };
}

// The first caller builds the rows, and threads arriving meanwhile wait until they are complete,
// as the language guarantees for a local static. If building throws, the static stays
// uninitialised and the next call tries again. The vector is const, so it never reallocates, and
// pointers to its entries stay valid until static destruction.
const std::vector<CommandEntry>& table() {
    static const std::vector<CommandEntry> entries = build_table();
    return entries;
}

// Names compared only against those of the same length: entries ordered by
// length, with the first index of each length.
constexpr std::size_t kMaxNameLength = 64;

// Invariant: for a length n from 0 to kMaxNameLength, the entries whose names have n bytes are
// by_length[first[n]] up to, but not including, by_length[first[n + 1]]. Equal bounds mean that no
// command has that length.
struct Index {
    // Borrowed pointers: the vector given to the constructor owns the entries and has to outlive
    // this object without reallocating.
    std::vector<const CommandEntry*> by_length;
    // Lengths run from 0 to 64, and a lookup also reads the slot after its own as the end of its
    // range. Length 64 thus needs slot 65, which makes 66 slots in all.
    std::array<std::uint16_t, kMaxNameLength + 2> first{};

    explicit Index(const std::vector<CommandEntry>& entries) {
        // The loop variable has to be a reference, since its address is kept: a copy would leave
        // pointers to an object that dies with each pass.
        for (const auto& e : entries)
            by_length.push_back(&e);
        // Only the pointers are sorted, so the rows keep their table order for all_commands. A
        // stable sort also keeps table order among names of equal length, which makes the earlier
        // row win if a name is ever entered twice.
        std::stable_sort(by_length.begin(), by_length.end(), [](const auto* a, const auto* b) {
            return a->name.size() < b->name.size();
        });
        // The position is carried from one length to the next and never moves back, so a single
        // pass over the sorted entries fills every slot. With names of 8, 8 and 9 bytes, first[0]
        // to first[8] become 0, first[9] becomes 2, and first[10] onwards become 3.
        std::size_t i = 0;
        for (std::size_t len = 0; len <= kMaxNameLength + 1; ++len) {
            // Stops at the first name of at least len bytes. A length that no name has therefore
            // gets the position of the next longer name, which leaves its range empty. The bounds
            // test comes first because the position reaches the end of the list once the longest
            // name is passed.
            while (i < by_length.size() && by_length[i]->name.size() < len)
                ++i;
            // Slots hold positions up to 65535, far more than the table has rows. An entry with a
            // name longer than 64 bytes would lie at or after first[65], outside every range, so a
            // new command needs a name of at most kMaxNameLength bytes to be found.
            first[len] = static_cast<std::uint16_t>(i);
        }
    }
};

// Calling table() inside the initialiser makes sure the rows are complete before pointers to them
// are taken. As the rows are finished first, they are also destroyed last, so the index never
// outlives what it points to.
const Index& index() {
    static const Index idx(table());
    return idx;
}

}  // namespace

// As the table stands, "list_tabs" has 9 bytes, first[9] is 1 and first[10] is 5, so four names
// are candidates: sync_logs, close_tab, list_tabs and open_path, in that order. The third
// comparison matches. The result points into the static table, so the caller must not delete it
// and may keep it.
const CommandEntry* find_command(std::string_view name) {
    const Index& idx = index();
    // Has to come before the subscripts below, which std::array does not check: a name of 65 bytes
    // would already read first[66], one past the last slot.
    if (name.size() > kMaxNameLength)
        return nullptr;
    // An empty name needs no case of its own. No row has a name of length 0, so first[0] equals
    // first[1] and the loop body does not run.
    for (std::size_t i = idx.first[name.size()]; i < idx.first[name.size() + 1]; ++i) {
        const CommandEntry* e = idx.by_length[i];
        // The range holds only names of exactly this length, so one size serves both sides and a
        // mere prefix cannot match. The views need no terminating zero, and the comparison is
        // case-sensitive.
        if (std::memcmp(e->name.data(), name.data(), name.size()) == 0)
            return e;
    }
    // Null means only that the name is unknown. A command whose body is not built is still found,
    // with available set to false, and its invoke function gives the matching answer.
    return nullptr;
}

// A view of the static rows, not a copy: it costs nothing to pass around, and its order is that of
// the table, not that of the length index.
std::span<const CommandEntry> all_commands() {
    return table();
}

}  // namespace tarnwick::lib
