#pragma once
// The processor test commands: a processor definition that is not saved yet
// tried on sample text. Nothing here touches a store, a tab or a file, and
// whatever goes wrong with a sample is reported in its result.

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "log_parser/named_pattern.hpp"
#include "util/record.hpp"

namespace tarnwick::commands::processor_test {

using command_api::CommandCall;
using command_api::CommandResult;
using NamedPatterns = std::vector<log_parser::NamedPattern>;

/// One pattern test: `matched` false always comes with an `error`.
struct TestPatternResult {
    bool matched = false;
    std::optional<boost::json::value> parsed;
    std::optional<std::string> error;
};

/// One tested line of a sample block, trimmed.
struct TestProcessorResult {
    std::string line;
    bool matched = false;
    std::optional<boost::json::value> parsed;
    std::optional<std::string> error;
};

/// The grok pattern, with `definitions` as the step's own, tried on `text`.
TestPatternResult grok_test(std::string_view text, const std::string& pattern,
                            const NamedPatterns& definitions);
/// The regular expression tried anywhere in `text`; the named groups that
/// took part become the parsed object.
TestPatternResult regex_test(std::string_view text, std::string_view pattern);

CommandResult test_processor_config(CommandCall& call, std::string processor_type,
                                    std::optional<std::string> pattern,
                                    std::optional<NamedPatterns> additional_patterns,
                                    std::string test_input);
CommandResult test_processor_pattern(CommandCall& call, std::string processor_type,
                                     std::string pattern,
                                     std::optional<NamedPatterns> additional_patterns,
                                     std::string input);

}  // namespace tarnwick::commands::processor_test

template <>
struct tarnwick::json::Record<tarnwick::commands::processor_test::TestPatternResult> {
    using T = tarnwick::commands::processor_test::TestPatternResult;
    static constexpr std::string_view name = "TestPatternResult";
    static constexpr auto fields = std::make_tuple(
        field("matched", &T::matched), field("parsed", &T::parsed), field("error", &T::error));
};

template <>
struct tarnwick::json::Record<tarnwick::commands::processor_test::TestProcessorResult> {
    using T = tarnwick::commands::processor_test::TestProcessorResult;
    static constexpr std::string_view name = "TestProcessorResult";
    static constexpr auto fields =
        std::make_tuple(field("line", &T::line), field("matched", &T::matched),
                        field("parsed", &T::parsed), field("error", &T::error));
};
