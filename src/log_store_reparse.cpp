/*
 * Builds the "Structured" shape of a parsed line, either as an owned JSON object or as parts that
 * point into the caller's data, and rebuilds a store's values from their raw texts. For a re-parse
 * the store calls back with each old value: its raw text goes through the pipeline, then through
 * the plain entry parser if that gave nothing, and two keys are carried over from the old value.
 */
#include "log_store_reparse.hpp"

#include "member_signature.hpp"
#include "server/log_entry.hpp"

namespace tarnwick::log_store {

boost::json::object pipeline_parsed_value(std::string_view raw,
                                          log_parser::pipeline::IngestionResult result) {
    // In the storage of the fields, which are then moved in, not copied.
    const boost::json::storage_ptr storage =
        result.fields ? result.fields->storage() : boost::json::storage_ptr();
    boost::json::object body(3, storage);
    body.emplace("raw", raw);
    body.emplace("format", result.format ? boost::json::string(*result.format)
                                         : boost::json::string("unknown"));
    if (result.fields)
        body.emplace("fields", std::move(*result.fields));
    else
        body.emplace("fields", boost::json::object());
    // Uses the same storage as body, so nesting body below moves it too; with unequal storages
    // Boost.JSON would copy the whole tree.
    boost::json::object out(3, storage);
    out.emplace("Structured", std::move(body));
    if (result.processor_id)
        out.emplace("parsed_by", result.processor_id->to_string());
    if (result.processor_name)
        out.emplace("parsed_by_name", std::move(*result.processor_name));
    return out;
}

RecordParts pipeline_parsed_parts(std::string_view raw,
                                  const log_parser::pipeline::IngestionResult& result,
                                  std::string& processor_id_text) {
    // The parts keep a pointer to this value after the call ends, so the empty object has to be
    // static and not a local.
    static const boost::json::value kNoFields = boost::json::object();
    RecordParts parts;
    parts.kind = EntryKind::Structured;
    parts.raw = raw;
    parts.format = result.format ? std::string_view(*result.format) : std::string_view("unknown");
    parts.value = result.fields ? &*result.fields : &kNoFields;
    parts.signature = member_signature(*parts.value);
    if (result.processor_id) {
        // to_string gives a temporary, and parsed_by is only a view. The caller's string keeps the
        // text, so it must outlive the parts and stay unchanged.
        processor_id_text = result.processor_id->to_string();
        parts.parsed_by = processor_id_text;
    }
    if (result.processor_name)
        parts.parsed_by_name = *result.processor_name;
    return parts;
}

std::size_t reparse_all(const LogStore& store,
                        const std::optional<log_parser::LogPipeline>& pipeline,
                        const std::optional<log_parser::pipeline::ProcessorMap>& processors) {
    // With either one absent, every line goes straight to LogEntry::parse.
    const bool usable = pipeline && processors;
    return store.replace_values(
        [&](const boost::json::value& old) -> std::optional<boost::json::value> {
            const auto raw = extract_raw_text(old);
            if (!raw)
                return std::nullopt;
            std::optional<boost::json::object> next;
            if (usable) {
                // A pipeline without steps leaves the entry unparsed, as at
                // ingestion, so a re-parse never changes what the tab shows.
                auto result =
                    log_parser::pipeline::parse_for_ingestion(*raw, *pipeline, *processors);
                if (!result.unparsed)
                    next = pipeline_parsed_value(*raw, std::move(result));
            }
            if (!next)
                next = server::log_entry::LogEntry::parse(*raw).into_object();
            // Arrival time and source describe the line, not its reading.
            const auto& before = old.get_object();
            // The old value wins over one the new parse put under the same key; a key the old
            // entry lacked is left as the new parse has it.
            for (const char* key : {"_received_at", "_source"})
                if (const auto* v = before.if_contains(key))
                    next->insert_or_assign(key, *v);
            return boost::json::value(std::move(*next));
        });
}

}  // namespace tarnwick::log_store
