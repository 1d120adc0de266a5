#pragma once
// The dispatcher over the four definition stores of a fresh data directory:
// each test calls commands by name with JSON arguments, as the front end does.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "command_api/command_services.hpp"
#include "lib/command_dispatcher.hpp"
#include "storage/parser_state.hpp"
#include "storage/store_test_support.hpp"

namespace tarnwick::testing {

// Runs each task at once on the calling thread.
class InlineRunner final : public lib::AsyncRunner {
  public:
    void spawn(std::function<void()> task) override { task(); }
};

class DefinitionCommands : public ::testing::Test {
  protected:
    DefinitionCommands() {
        auto state = storage::open_parser_state(store_options(dir.path()));
        if (!state)
            throw std::runtime_error(state.error().chain_text());
        stores = std::make_shared<const storage::ParserState>(std::move(*state));
        services.parser_state = stores.get();
    }

    command_api::CommandResult call(std::string_view name, std::string_view args_json = "{}") {
        std::optional<command_api::CommandResult> reply;
        dispatcher.dispatch(name, boost::json::parse(args_json), "main",
                            [&](command_api::CommandResult r) { reply = std::move(r); });
        EXPECT_TRUE(reply) << name;
        return reply ? std::move(*reply) : command_api::CommandResult(Err{std::string("no reply")});
    }

    /// "ok <compact JSON>" or "error <text>".
    std::string answer(std::string_view name, std::string_view args_json = "{}") {
        auto r = call(name, args_json);
        return r ? "ok " + boost::json::serialize(r->to_value()) : "error " + r.error();
    }

    /// The value of a call that must succeed.
    boost::json::value value(std::string_view name, std::string_view args_json = "{}") {
        auto r = call(name, args_json);
        EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
        return r ? r->to_value() : boost::json::value();
    }

    static std::string id_args(std::string_view id) {
        return R"({"id":")" + std::string(id) + R"("})";
    }
    static std::string id_of(const boost::json::value& record) {
        return std::string(record.at("id").as_string());
    }

    TempDirectory dir;
    std::shared_ptr<const storage::ParserState> stores;
    command_api::CommandServices services;
    InlineRunner runner;
    lib::CommandDispatcher dispatcher{services, runner};
};

}  // namespace tarnwick::testing
