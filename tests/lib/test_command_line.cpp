/*
 * Runs the command line parser on argument lists and environment values held in tables, and checks
 * which of two results comes back: the parsed settings, or an exit with a status and text. Each
 * table row sets the variables it depends on before parsing. Together the rows fix the precedence
 * of option, environment and default, and the wording that help and errors must contain.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lib/command_line.hpp"
#include "support/scoped_temp_dir.hpp"

namespace tarnwick::lib {
namespace {

using testing::ScopedEnv;

// Puts a program name in front, since parsing starts after argv[0]; {"--help"} is passed on as two
// arguments. The vector is a copy, so the caller's table row is not changed.
std::variant<CommandLine, CommandLineExit> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tarnwick");
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

// An env of nullopt means the variable is absent, which is different from being set to an empty
// text.
struct LevelCase {
    const char* label;
    std::optional<std::string> env;
    std::vector<const char*> args;
    spdlog::level::level_enum expected;
};

TEST(CommandLine, OptionWinsOverEnvironmentWhichWinsOverDefault) {
    const std::vector<LevelCase> cases{
        {"neither gives warn", std::nullopt, {}, spdlog::level::warn},
        {"environment alone", "info", {}, spdlog::level::info},
        {"option alone", std::nullopt, {"--log-level", "debug"}, spdlog::level::debug},
        {"option over environment", "info", {"--log-level", "trace"}, spdlog::level::trace},
        {"option with equals", "error", {"--log-level=warn"}, spdlog::level::warn},
        {"error level", "error", {}, spdlog::level::err},
    };
    for (const auto& c : cases) {
        ScopedEnv env("LOG_LEVEL", c.env);
        // Cleared so that a value in the shell running the tests cannot affect the outcome.
        ScopedEnv settings("SETTINGS_FILE", std::nullopt);
        const auto result = parse(c.args);
        // Stops the test here on the wrong alternative, because std::get below would throw and
        // lose the row's label.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(result)) << c.label;
        EXPECT_EQ(std::get<CommandLine>(result).log_level, c.expected) << c.label;
    }
}

TEST(CommandLine, SettingsFileFromOptionOrEnvironment) {
    struct Case {
        const char* label;
        std::optional<std::string> env;
        std::vector<const char*> args;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"neither leaves it absent", std::nullopt, {}, std::nullopt},
        {"environment", "/tmp/env.json", {}, "/tmp/env.json"},
        {"option over environment",
         "/tmp/env.json",
         {"--settings-file", "./my settings.json"},
         "./my settings.json"},
    };
    for (const auto& c : cases) {
        ScopedEnv level("LOG_LEVEL", std::nullopt);
        ScopedEnv env("SETTINGS_FILE", c.env);
        const auto result = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(result)) << c.label;
        // The value is compared as text, exactly as given: the space and the leading "./" must
        // survive, and nothing is resolved to a full path.
        EXPECT_EQ(std::get<CommandLine>(result).settings_file, c.expected) << c.label;
    }
}

TEST(CommandLine, ParserEndsTheProgramForBadValuesHelpAndVersion) {
    struct Case {
        const char* label;
        std::optional<std::string> env;
        std::vector<const char*> args;
        bool success;
        const char* text;
    };
    const std::vector<Case> cases{
        {"bad environment level", "verbose", {}, false, "verbose"},
        {"bad option level", std::nullopt, {"--log-level", "loud"}, false, "loud"},
        {"unknown option", std::nullopt, {"--frobnicate"}, false, "frobnicate"},
        {"no short form", std::nullopt, {"-l", "info"}, false, "-l"},
        {"help",
         std::nullopt,
         {"--help"},
         true,
         "A versatile log viewer for TCP, UDP, HTTP, and file logs"},
        {"version", std::nullopt, {"--version"}, true, "1.0.0"},
    };
    for (const auto& c : cases) {
        ScopedEnv env("LOG_LEVEL", c.env);
        const auto result = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result)) << c.label;
        const auto& exit = std::get<CommandLineExit>(result);
        // Compares just zero with nonzero, so the exact failure code is left open.
        EXPECT_EQ(exit.status == 0, c.success) << c.label;
        // Both streams are searched as one text, so a row need not say whether its message goes to
        // output or error. For a bad value the text is the rejected word itself, which must be
        // quoted back to the user.
        EXPECT_NE((exit.out + exit.err).find(c.text), std::string::npos)
            << c.label << ": " << exit.out << exit.err;
    }
}

TEST(CommandLine, AutomationFlagIsAcceptedAndNotShownInHelp) {
    const auto off = parse({});
    EXPECT_EQ(std::get<CommandLine>(off).automation, Automation::Off);
    const auto on = parse({"--automation"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(on));
    EXPECT_EQ(std::get<CommandLine>(on).automation, Automation::On);
    // The flag works but stays out of the help text, so the search must find nothing.
    EXPECT_EQ(std::get<CommandLineExit>(parse({"--help"})).out.find("automation"),
              std::string::npos);
}

TEST(CommandLine, HelpNamesBothOptionsWithTheirValueNames) {
    const auto result = parse({"--help"});
    // Refers into the result above, so that result has to be a named variable; a reference into a
    // temporary would dangle on the next line.
    const auto& text = std::get<CommandLineExit>(result).out;
    EXPECT_NE(text.find("--log-level"), std::string::npos);
    EXPECT_NE(text.find("LEVEL"), std::string::npos);
    EXPECT_NE(text.find("Set the log level"), std::string::npos);
    EXPECT_NE(text.find("--settings-file"), std::string::npos);
    EXPECT_NE(text.find("Path to the settings file (useful for testing)"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::lib
