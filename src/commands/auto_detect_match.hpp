#pragma once
// Scoring what is already stored against a tab's unparsed sample lines:
// every pipeline template and every processor, the first best one that
// accepts more than half of the samples winning. Values in, a match out: no
// lock, no file, no event, only log lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log_parser/pipeline_template.hpp"
#include "log_parser/processor.hpp"
#include "util/result.hpp"
#include "util/uuid.hpp"

namespace tarnwick::commands::auto_detect {

struct PipelineMatch {
    Uuid pipeline_id;
    std::string pipeline_name;
    /// The processor of the step through which the template won.
    std::string processor_name;
    std::uint64_t match_rate = 0;
};

struct ProcessorMatch {
    Uuid processor_id;
    std::string processor_name;
    std::uint64_t match_rate = 0;
};

/// Whether the configuration accepts the line. A pattern that does not
/// compile accepts nothing.
bool test_processor_match(std::string_view line, const log_parser::ProcessorConfig& config);

/// matched * 100 / samples, rounded down; 0 without samples.
std::uint64_t match_rate(std::size_t matched, std::size_t samples);

/// Whether a format a model proposed may be put to work: its pattern
/// compiles and it accepts more than half of the samples, as a stored one
/// must. Why not, otherwise.
Result<void> check_proposal(const std::vector<std::string>& samples,
                            const log_parser::ProcessorConfig& config);

std::optional<PipelineMatch> try_existing_pipelines(
    const std::vector<std::string>& samples,
    const std::vector<log_parser::PipelineTemplate>& pipelines,
    const std::vector<log_parser::LogProcessor>& processors);

std::optional<ProcessorMatch> try_existing_processors(
    const std::vector<std::string>& samples,
    const std::vector<log_parser::LogProcessor>& processors);

}  // namespace tarnwick::commands::auto_detect
