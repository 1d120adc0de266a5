#include <gtest/gtest.h>

#include <fstream>

#include "lib/startup.hpp"
#include "server/ingest_support.hpp"
#include "support/scoped_temp_dir.hpp"
#include "tabs/recording_sink.hpp"

namespace tarnwick::lib {
namespace {

using testing::ScopedEnv;
using testing::ScopedTempDir;

BackendOptions quiet_options() {
    BackendOptions options;
    options.runtime = runtime::RuntimeOptions{2, 1};
    options.logging = InstallLogging::No;
    return options;
}

TEST(Startup, BadLogLevelEndsBeforeAnythingIsOpened) {
    ScopedTempDir dir;
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv level("LOG_LEVEL", std::string("verbose"));
    const char* argv[] = {"tarnwick"};
    bool looped = false;
    const int status = run(
        1, argv,
        [&](Backend&) {
            looped = true;
            return 0;
        },
        quiet_options());
    EXPECT_NE(status, 0);
    EXPECT_FALSE(looped);
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
    EXPECT_FALSE(std::filesystem::exists(dir / "config"));
}

TEST(Startup, HelpAndVersionEndWithSuccess) {
    for (const char* flag : {"--help", "--version"}) {
        const char* argv[] = {"tarnwick", flag};
        bool looped = false;
        EXPECT_EQ(run(
                      2, argv,
                      [&](Backend&) {
                          looped = true;
                          return 0;
                      },
                      quiet_options()),
                  0);
        EXPECT_FALSE(looped);
    }
}

TEST(Startup, SharedStateRightAfterStartup) {
    ScopedTempDir dir;
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    ScopedEnv level("LOG_LEVEL", std::nullopt);
    ScopedEnv settings("SETTINGS_FILE", std::nullopt);
    const char* argv[] = {"tarnwick", "--log-level", "debug", "--settings-file", "./x.json"};
    const int status = run(
        5, argv,
        [&](Backend& backend) {
            auto& s = backend.server_state();
            EXPECT_EQ(backend.log_level(), spdlog::level::debug);
            EXPECT_EQ(backend.settings_config().settings_file, "./x.json");
            EXPECT_EQ(s.tcp_port->copy(), 9000);
            EXPECT_EQ(s.udp_port->copy(), 9001);
            EXPECT_FALSE(s.log_file->copy());
            EXPECT_FALSE(s.file_source->copy());
            EXPECT_FALSE(s.listeners->copy());
            EXPECT_FALSE(s.mcp_server_task->copy());
            EXPECT_FALSE(s.mcp_running->copy());
            EXPECT_EQ(s.mcp_client_count->load(), 0u);
            EXPECT_EQ(s.log_store.len(), 0u);
            EXPECT_EQ(s.log_store.current_limit(), 5000u);
            EXPECT_EQ(s.aggregation_interval->copy(), std::chrono::seconds(5));
            EXPECT_TRUE(s.sender->copy().has_value());
            return 7;
        },
        quiet_options());
    EXPECT_EQ(status, 7);
}

class FakeWindow final : public WindowSetup {
  public:
    bool fail_menu = false;
    std::vector<std::string> calls;
    Result<void> restore_main_window() override {
        calls.push_back("restore");
        return Err{std::string("no geometry service")};
    }
    Result<void> install_menu() override {
        calls.push_back("menu");
        if (fail_menu)
            return Err{std::string("menu refused")};
        return ok;
    }
    void install_main_window_close_handler() override { calls.push_back("close"); }
    void install_menu_event_handler() override { calls.push_back("menu events"); }
};

struct HookFixture {
    ScopedTempDir dir;
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    std::unique_ptr<Backend> backend;
    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();

    explicit HookFixture(std::optional<std::string> settings_file) {
        CommandLine cli;
        cli.settings_file = std::move(settings_file);
        auto started =
            start_backend(std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{2, 1}), cli,
                          quiet_options());
        backend = std::move(*started);
    }
};

TEST(SetupHook, RestoresUnlessSaveWindowSizeIsFalse) {
    struct Case {
        const char* label;
        std::optional<std::string> content;  // none: no file
        bool restores;
    };
    const std::vector<Case> cases{
        {"no settings file", std::nullopt, true},
        {"settings without the key", R"({"app.settings.v1":{"fontSize":12}})", true},
        {"not JSON", "{{", true},
        {"saveWindowSize false", R"({"app.settings.v1":{"saveWindowSize":false}})", false},
        {"saveWindowSize false in a rejected object",
         R"({"app.settings.v1":{"saveWindowSize":false,"fontSize":13.5}})", true},
    };
    for (const auto& c : cases) {
        ScopedTempDir dir;
        const auto path = dir / "settings.json";
        if (c.content)
            std::ofstream(path) << *c.content;
        HookFixture f(path.string());
        FakeWindow window;
        ASSERT_TRUE(setup_hook(*f.backend, f.sink, &window)) << c.label;
        const std::vector<std::string> with{"restore", "menu", "close", "menu events"};
        const std::vector<std::string> without{"menu", "close", "menu events"};
        EXPECT_EQ(window.calls, c.restores ? with : without) << c.label;
        if (c.content) {
            std::ifstream in(path);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), *c.content) << c.label;
        }
    }
}

TEST(SetupHook, MissingCustomSettingsFileIsCreatedAndGlobalLinesAreConsumed) {
    ScopedTempDir dir;
    HookFixture f((dir / "new" / "settings.json").string());
    ASSERT_TRUE(setup_hook(*f.backend, f.sink, nullptr));
    EXPECT_TRUE(std::filesystem::exists(dir / "new" / "settings.json"));
    auto sender = f.backend->server_state().sender->copy();
    ASSERT_TRUE(sender);
    ASSERT_TRUE(sender->send(server::log_entry::LogEntry(server::log_entry::Raw{"hello"})));
    EXPECT_TRUE(test::eventually([&] { return f.backend->server_state().log_store.len() == 1; }));
}

TEST(SetupHook, UncreatableSettingsFileIsLoggedAndStartupGoesOn) {
    ScopedTempDir dir;
    std::ofstream(dir / "file") << "x";
    HookFixture f((dir / "file" / "sub" / "settings.json").string());
    FakeWindow window;
    EXPECT_TRUE(setup_hook(*f.backend, f.sink, &window));
    EXPECT_EQ(window.calls.size(), 4u);
}

TEST(SetupHook, MenuFailureEndsTheHookBeforeTheConsumerStarts) {
    ScopedTempDir dir;
    HookFixture f(std::nullopt);
    FakeWindow window;
    window.fail_menu = true;
    const auto result = setup_hook(*f.backend, f.sink, &window);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "menu refused");
    EXPECT_EQ(window.calls, (std::vector<std::string>{"restore", "menu"}));
    auto sender = f.backend->server_state().sender->copy();
    ASSERT_TRUE(sender);
    EXPECT_TRUE(sender->is_closed());
}

}  // namespace
}  // namespace tarnwick::lib

namespace tarnwick::lib {
namespace {

TEST(Startup, MalformedProcessorStoreEndsStartupWithStatus101) {
    ScopedTempDir dir;
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    ScopedEnv level("LOG_LEVEL", std::nullopt);
    const auto processors = dir / "data" / "tarnwick" / "processors";
    std::filesystem::create_directories(processors);
    std::ofstream(processors / "processors.json") << "{ not json";
    const char* argv[] = {"tarnwick"};
    bool looped = false;
    ::testing::internal::CaptureStderr();
    const int status = run(
        1, argv,
        [&](Backend&) {
            looped = true;
            return 0;
        },
        quiet_options());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 101);
    EXPECT_FALSE(looped);
    EXPECT_EQ(err.rfind("failed to initialize processor store: ", 0), 0u) << err;
    // The pattern store before it was opened; the stores after it were not.
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "tarnwick" / "patterns"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "tarnwick" / "pipelines"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "tarnwick" / "grok-library"));
}

TEST(SetupHook, CreatesTheTabRegistry) {
    HookFixture f(std::nullopt);
    auto& slot = f.backend->server_state().tab_manager;
    EXPECT_FALSE(slot->value.has_value());
    ASSERT_TRUE(setup_hook(*f.backend, f.sink, nullptr));
    std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(slot->value.has_value());
    EXPECT_EQ(slot->value->default_log_limit(), 10000u);
    EXPECT_EQ(slot->value->aggregation_interval(), f.backend->server_state().aggregation_interval);
}

}  // namespace
}  // namespace tarnwick::lib
