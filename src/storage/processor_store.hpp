/*
 * Binds log processors to the generic DefinitionStore. ProcessorStoreKind supplies the types, file
 * layout, messages and hooks, and ProcessorStore adds the built-in list on top of the inherited
 * operations. What sets one processor apart from another is its config, which fill() and copy()
 * move between request and record. The Record specialisations at the end fix the JSON keys.
 */
#pragma once
// The processors: the built-ins and those users create, copy and edit, kept
// in "processors/processors.json".

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_parser/processor.hpp"
#include "storage/definition_store.hpp"
#include "storage/store_file.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage {

struct ProcessorFile {
    std::uint32_t schema_version = 1;
    std::vector<log_parser::LogProcessor> processors;
};

/// What a save receives: without an id it creates, with one it updates.
struct SaveProcessorRequest {
    std::optional<Uuid> id;
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> sample_logs;
    std::optional<std::string> usage_notes;
    log_parser::ProcessorConfig config;
};

// The kind below refers to the store, which in turn derives from a base built on the kind, so the
// name must exist first.
class ProcessorStore;

struct ProcessorStoreKind {
    using Store = ProcessorStore;
    using File = ProcessorFile;
    using Record = log_parser::LogProcessor;
    using Request = SaveProcessorRequest;
    using Summary = log_parser::LogProcessorSummary;
    // Tells generic code which member of the File holds the records.
    static constexpr auto records = &ProcessorFile::processors;
    // Processors get no exports directory.
    static constexpr StoreLayout layout{"processors",
                                        "processors.json",
                                        "Failed to create processor directory at ",
                                        "Failed to read processor store at ",
                                        "Failed to parse processor store file",
                                        ExportsDirectory::None};
    static constexpr StoreMessages messages{"Processor not found",
                                            "Cannot modify built-in processor",
                                            "Cannot delete built-in processor"};
    /// A grok or regex processor needs a pattern.
    static std::optional<StoreError> validate(const Request& request);
    // Moves the config out of `request`; the other members of the record are left untouched, and
    // `how` makes no difference.
    static void fill(Record& processor, Request& request, Saved how);
    // Moves the config out of `source`, which therefore must be a record the caller can spend.
    static void copy(Request& request, Record& source);
    static std::vector<Record> built_ins(Timestamp now);
};

/// The processors; a missing file opens as the built-ins, unwritten.
class ProcessorStore : public DefinitionStore<ProcessorStoreKind> {
  public:
    using DefinitionStore::DefinitionStore;

    /// The 74 built-in processors, all stamped `now`.
    static std::vector<log_parser::LogProcessor> built_in_processors(Timestamp now);
    // One reading of the clock stamps the whole list, so its entries carry equal times.
    static std::vector<log_parser::LogProcessor> built_in_processors() {
        return built_in_processors(now_utc());
    }
};

}  // namespace tarnwick::storage

template <>
struct tarnwick::json::Record<tarnwick::storage::ProcessorFile> {
    using T = tarnwick::storage::ProcessorFile;
    static constexpr std::string_view name = "ProcessorFile";
    // These keys are what the saved file contains, so renaming one changes the file format,
    // whereas renaming a C++ member does not.
    static constexpr auto fields = std::make_tuple(field("schema_version", &T::schema_version),
                                                   field("processors", &T::processors));
};

template <>
struct tarnwick::json::Record<tarnwick::storage::SaveProcessorRequest> {
    using T = tarnwick::storage::SaveProcessorRequest;
    static constexpr std::string_view name = "SaveProcessorRequest";
    static constexpr bool array_form = false;
    // `config` is flattened: its keys sit beside "id" and "name" instead of under a key of their
    // own, so a config key must not repeat one of the names listed here.
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field_or_default("sampleLogs", &T::sample_logs), field("usageNotes", &T::usage_notes),
        flatten(&T::config));
};
