#pragma once
// The four definition stores of a fresh data directory (built-ins included),
// with helpers that put definitions in place under ids of the test's choice.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "storage/export_import/export_file.hpp"
#include "storage/parser_state.hpp"
#include "storage/store_test_support.hpp"

namespace tarnwick::testing {

/// The time every export of these tests is stamped with.
inline Timestamp export_time() {
    return *parse_rfc3339("2024-01-15T10:30:00.123Z");
}

inline Uuid id(std::string_view text) {
    return *Uuid::parse(text);
}

inline log_parser::GrokConfig grok(std::string pattern,
                                   std::vector<log_parser::NamedPattern> extra = {}) {
    return {std::move(pattern), std::move(extra)};
}

/// The stores of one data directory, for tests that need several.
class DefinitionStores {
  public:
    DefinitionStores() { open(dir.path()); }

    void open(const std::filesystem::path& root) {
        auto opened = storage::open_parser_state(store_options(root));
        if (!opened)
            throw std::runtime_error(opened.error().chain_text());
        state = std::move(*opened);
    }

    storage::ProcessorStore& processors() { return *state.processors; }
    storage::PipelineStore& pipelines() { return *state.pipelines; }
    storage::GrokLibraryStore& library() { return *state.grok_library; }

    /// A definition under an id of the test's choice, as stored.
    void put(log_parser::LogProcessor p) {
        auto access = processors().write();
        access.file().processors.push_back(std::move(p));
        EXPECT_TRUE(access.persist());
    }
    void put(log_parser::GrokPatternPack pack) {
        auto access = library().write();
        access.file().packs.push_back(std::move(pack));
        EXPECT_TRUE(access.persist());
    }
    void put(log_parser::PipelineTemplate pipeline) {
        auto access = pipelines().write();
        access.file().pipelines.push_back(std::move(pipeline));
        EXPECT_TRUE(access.persist());
    }

    /// A user processor saved under a new id.
    Uuid save_processor(std::string name, log_parser::ProcessorConfig config) {
        storage::SaveProcessorRequest request;
        request.name = std::move(name);
        request.config = std::move(config);
        auto saved = processors().save(std::move(request));
        EXPECT_TRUE(saved) << (saved ? "" : saved.error().message());
        return saved ? saved->id : Uuid{};
    }

    /// A custom pack saved under a new id.
    Uuid save_pack(std::string name, std::vector<log_parser::NamedPattern> patterns,
                   std::string category = "Custom") {
        storage::SaveGrokPatternPackRequest request;
        request.name = std::move(name);
        request.category = std::move(category);
        request.patterns = std::move(patterns);
        auto saved = library().save(std::move(request));
        EXPECT_TRUE(saved) << (saved ? "" : saved.error().message());
        return saved ? saved->id : Uuid{};
    }

    /// A pipeline of the given steps saved under a new id.
    Uuid save_pipeline(std::string name, std::vector<log_parser::LogPipelineStep> steps,
                       std::optional<log_parser::MultilineRule> rule = std::nullopt) {
        storage::SavePipelineRequest request;
        request.name = std::move(name);
        request.steps = std::move(steps);
        request.multiline_rule = std::move(rule);
        auto saved = pipelines().save(std::move(request));
        EXPECT_TRUE(saved) << (saved ? "" : saved.error().message());
        return saved ? saved->id : Uuid{};
    }

    static log_parser::LogPipelineStep step(Uuid processor, bool stop_on_success = true) {
        log_parser::LogPipelineStep s;
        s.processor_id = processor;
        s.stop_on_success = stop_on_success;
        return s;
    }

    TempDirectory dir;
    storage::ParserState state;
};

class ExportImportStores : public ::testing::Test, public DefinitionStores {
  protected:
    FaultInjectionGuard faults;
};

}  // namespace tarnwick::testing
