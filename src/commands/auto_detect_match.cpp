/*
 * Scores sample lines against parser configurations and picks a winner. test_processor_match
 * judges one line, count_accepted adds up the accepted ones, and match_rate turns the count into a
 * whole percentage that must exceed 50. The two searches keep the best rate seen so far, while
 * check_proposal holds a single configuration to the same bar after making sure that its pattern
 * compiles.
 */
#include "commands/auto_detect_match.hpp"

#include <re2/re2.h>
#include <spdlog/spdlog.h>

#include <unordered_map>

#include "log_parser/grok.hpp"
#include "log_parser/regex.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::commands::auto_detect {

namespace {

// One key=value token anywhere: a word character, "=", then a character that
// is no white space (a quoted value starts with one too). Word and white
// space in the Unicode sense.
const re2::RE2& logfmt_token() {
    // Compiled on the first call and shared by later ones. Both neighbours of the equals sign
    // matter: "level=info" matches, "level = info" does not.
    static const re2::RE2 token(
        R"([\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}]=[^\t-\r\x{85}\p{Z}])");
    return token;
}

bool is_one_json_value(std::string_view line) {
    boost::system::error_code ec;
    (void)json::parse_value(line, ec);
    // Only the error code counts; the parsed value is dropped, so its kind, object or not, plays
    // no part here.
    return !ec;
}

// A rule of both searches: more than half, and better than the best so far.
bool qualifies(std::size_t samples, std::uint64_t rate, const std::optional<std::uint64_t>& best) {
    // The comparison with the best is strict, so of two equal rates the earlier one stays. 11 of
    // 20 samples give 55 and qualify; 10 of 20 give 50 and do not.
    return samples > 0 && rate > 50 && (!best || rate > *best);
}

std::size_t count_accepted(const std::vector<std::string>& samples,
                           const log_parser::ProcessorConfig& config) {
    std::size_t matched = 0;
    for (const auto& line : samples)
        if (test_processor_match(line, config))
            ++matched;
    return matched;
}

}  // namespace

bool test_processor_match(std::string_view line, const log_parser::ProcessorConfig& config) {
    return std::visit(
        [&](const auto& kind) -> bool {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, log_parser::JsonConfig>) {
                return is_one_json_value(line);
            } else if constexpr (std::is_same_v<K, log_parser::GrokConfig>) {
                // The grok parser takes a step configuration, so the pattern is wrapped as an
                // inline one. A parser error and a line that does not match both count as not
                // accepted.
                const log_parser::GrokStepConfig step{log_parser::InlinePattern{kind.pattern},
                                                      kind.additional_patterns};
                auto outcome = log_parser::grok::parse(line, step, {}, {});
                return outcome && outcome->matched;
            } else if constexpr (std::is_same_v<K, log_parser::RegexConfig>) {
                auto re = log_parser::regex::compile(kind.pattern);
                // The expression may match anywhere in the line, unless the pattern brings its own
                // anchors.
                return re && re2::RE2::PartialMatch(line, **re);
            } else {
                // Logfmt has no pattern of its own: a single token is enough to accept the line.
                return re2::RE2::PartialMatch(line, logfmt_token());
            }
        },
        config);
}

std::uint64_t match_rate(std::size_t matched, std::size_t samples) {
    if (samples == 0)
        return 0;
    // Multiplying comes first because the division drops the fraction: 7 of 9 gives 700 / 9 = 77,
    // while 7 / 9 alone would already be 0.
    return static_cast<std::uint64_t>(matched) * 100 / samples;
}

Result<void> check_proposal(const std::vector<std::string>& samples,
                            const log_parser::ProcessorConfig& config) {
    std::optional<std::string> compile_error;
    if (const auto* grok = std::get_if<log_parser::GrokConfig>(&config)) {
        const log_parser::GrokStepConfig step{log_parser::InlinePattern{grok->pattern},
                                              grok->additional_patterns};
        // A trial parse shows whether the grok pattern compiles. A first sample that merely fails
        // to match is no error here; it counts later, in the rate.
        auto outcome =
            log_parser::grok::parse(samples.empty() ? "" : samples.front(), step, {}, {});
        if (!outcome)
            compile_error = outcome.error().message();
    } else if (const auto* regex = std::get_if<log_parser::RegexConfig>(&config)) {
        if (auto re = log_parser::regex::compile(regex->pattern); !re)
            compile_error = re.error();
    }
    if (compile_error)
        return Err{"the proposed pattern does not compile: " + *compile_error};
    const std::size_t matched = count_accepted(samples, config);
    // Without samples the rate is 0, so an empty list is refused even when the pattern compiles.
    if (match_rate(matched, samples.size()) <= 50)
        return Err{"the proposed format parses " + std::to_string(matched) + " of " +
                   std::to_string(samples.size()) + " samples"};
    return {};
}

std::optional<PipelineMatch> try_existing_pipelines(
    const std::vector<std::string>& samples,
    const std::vector<log_parser::PipelineTemplate>& pipelines,
    const std::vector<log_parser::LogProcessor>& processors) {
    SPDLOG_INFO("[AutoDetect] Trying {} pipelines with {} samples", pipelines.size(),
                samples.size());
    // Holds pointers into `processors`, so that list must stay unchanged while the map is in use.
    // Of processors with the same id the first is kept.
    std::unordered_map<Uuid, const log_parser::LogProcessor*> by_id;
    for (const auto& p : processors)
        by_id.emplace(p.id, &p);
    std::optional<PipelineMatch> best;
    std::optional<std::uint64_t> best_rate;
    for (const auto& pipeline : pipelines) {
        for (const auto& step : pipeline.steps) {
            const auto found = by_id.find(step.processor_id);
            // A step whose processor is not in the list is passed over; the template can still win
            // through another step.
            if (found == by_id.end())
                continue;
            const auto& processor = *found->second;
            // Each step is scored alone on the raw sample lines, not on what an earlier step
            // produced. A template is therefore worth as much as its best step: steps at 40 and 80
            // make it 80.
            const std::size_t matched = count_accepted(samples, processor.config);
            const std::uint64_t rate = match_rate(matched, samples.size());
            SPDLOG_DEBUG("[AutoDetect] Pipeline '{}' processor '{}': {}/{} matches ({}%)",
                         pipeline.name, processor.name, matched, samples.size(), rate);
            if (qualifies(samples.size(), rate, best_rate)) {
                best = PipelineMatch{pipeline.id, pipeline.name, processor.name, rate};
                best_rate = rate;
            }
        }
    }
    if (best)
        SPDLOG_INFO(
            "[AutoDetect] Found best matching pipeline '{}' with processor '{}' ({}% match)",
            best->pipeline_name, best->processor_name, best->match_rate);
    else
        SPDLOG_INFO("[AutoDetect] No existing pipeline matched");
    return best;
}

std::optional<ProcessorMatch> try_existing_processors(
    const std::vector<std::string>& samples,
    const std::vector<log_parser::LogProcessor>& processors) {
    SPDLOG_INFO("[AutoDetect] Trying {} processors with {} samples", processors.size(),
                samples.size());
    std::optional<ProcessorMatch> best;
    std::optional<std::uint64_t> best_rate;
    for (const auto& processor : processors) {
        const std::size_t matched = count_accepted(samples, processor.config);
        const std::uint64_t rate = match_rate(matched, samples.size());
        SPDLOG_DEBUG("[AutoDetect] Processor '{}': {}/{} matches ({}%)", processor.name, matched,
                     samples.size(), rate);
        if (qualifies(samples.size(), rate, best_rate)) {
            best = ProcessorMatch{processor.id, processor.name, rate};
            best_rate = rate;
        }
    }
    if (best)
        SPDLOG_INFO("[AutoDetect] Found best matching processor '{}' ({}% match)",
                    best->processor_name, best->match_rate);
    else
        SPDLOG_INFO("[AutoDetect] No existing processor matched");
    return best;
}

}  // namespace tarnwick::commands::auto_detect
