#pragma once
// The detection run of one tab: up to 20 unparsed sample lines are tried on
// the stored pipelines, then on the stored processors, and only then, when
// the caller sent provider settings, handed to a model. What fits is set on
// the tab; each step is told to the front end in order:
//
//   "auto-detect-status-changed" analyzing, then either
//   "auto-detect-completed" and "auto-detect-status-changed" completed, or
//   "auto-detect-status-changed" failed.
//
// Without provider settings (the automatic trigger sends none) nothing goes
// to a model.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/auto_detect_apply.hpp"
#include "commands/llm.hpp"
#include "tabs/auto_detect.hpp"

namespace tarnwick::commands::auto_detect {

inline constexpr std::size_t kMaxSamples = 20;
inline constexpr std::string_view kNoSamples = "No unparsed log samples available";
inline constexpr std::string_view kNoModel =
    "No existing pipeline/processor matched. Configure LLM in Settings for AI detection.";

boost::asio::awaitable<Result<tabs::auto_detect::AutoDetectResult>> trigger_auto_detect(
    DetectionServices services, std::string tab_id, std::optional<std::string> parser_type,
    std::optional<llm::LlmProviderParams> llm_config);

/// A format proposed by the model for the samples, or the error text.
boost::asio::awaitable<Result<tarnwick::llm::FormatSchema>> run_ai_detection(
    const std::vector<std::string>& samples, const std::optional<std::string>& parser_type,
    llm::LlmProviderParams llm_config);

/// Records the failure on the tab and tells the front end, under the tab
/// manager's lock.
Result<void> complete_with_failure(const DetectionServices& services, const std::string& tab_id,
                                   const std::string& error, bool can_retry);

/// The processor that a proposed format becomes.
storage::SaveProcessorRequest processor_request(const tarnwick::llm::FormatSchema& schema,
                                                const std::vector<std::string>& samples);

}  // namespace tarnwick::commands::auto_detect
