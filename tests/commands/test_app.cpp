#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "commands/app.hpp"
#include "commands/log.hpp"
#include "lib/global_log_consumer.hpp"
#include "runtime/runtime.hpp"
#include "server/ingest_support.hpp"
#include "support/scoped_temp_dir.hpp"
#include "tabs/recording_sink.hpp"

namespace tarnwick::commands::app {
namespace {

using namespace std::chrono_literals;
using server::log_entry::LogEntry;
using server::log_entry::Raw;

std::vector<std::string> describe(const std::vector<PortProbe>& probes) {
    std::vector<std::string> out;
    for (const auto& p : probes)
        out.push_back(std::string(p.address.is_v6 ? "v6" : "v4") + ":" +
                      std::to_string(p.address.port) +
                      (p.transport == server::Transport::Tcp ? "/tcp" : "/udp"));
    return out;
}

TEST(PortCheck, ProbesByAddressAndProtocol) {
    struct Case {
        const char* label;
        std::string bind;
        std::optional<std::string> protocol;
        std::vector<std::string> probes;  // empty: the address is refused
    };
    const std::vector<Case> cases{
        {"loopback also tests ::1, both transports",
         "127.0.0.1",
         std::nullopt,
         {"v4:9000/tcp", "v4:9000/udp", "v6:9000/tcp", "v6:9000/udp"}},
        {"tcp only", "127.0.0.1", "tcp", {"v4:9000/tcp", "v6:9000/tcp"}},
        {"http tests tcp", "127.0.0.1", "http", {"v4:9000/tcp", "v6:9000/tcp"}},
        {"udp only", "127.0.0.1", "udp", {"v4:9000/udp", "v6:9000/udp"}},
        {"other protocol tests both",
         "127.0.0.1",
         "sctp",
         {"v4:9000/tcp", "v4:9000/udp", "v6:9000/tcp", "v6:9000/udp"}},
        {"all IPv4 interfaces", "0.0.0.0", "tcp", {"v4:9000/tcp"}},
        {"bracketed IPv6 any", "[::]", "udp", {"v6:9000/udp"}},
        {"bare IPv6 any does not parse", "::", std::nullopt, {}},
        {"host name is not resolved", "localhost", std::nullopt, {}},
        {"garbage", "not an address", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto probes = port_probes(c.bind, 9000, c.protocol);
        if (c.probes.empty()) {
            EXPECT_FALSE(probes) << c.label;
            EXPECT_FALSE(
                check_port_available(9000, c.protocol, c.bind,
                                     [](auto&&...) -> Result<void, server::OsError> { return ok; }))
                << c.label;
        } else {
            ASSERT_TRUE(probes) << c.label;
            EXPECT_EQ(describe(*probes), c.probes) << c.label;
        }
    }
}

TEST(PortCheck, MissingIpv6CountsAsFreeButOtherFailuresDoNot) {
    const auto failing_v6 = [](int code) {
        return [code](const server::SocketAddress& a,
                      server::Transport) -> Result<void, server::OsError> {
            if (a.is_v6)
                return Err{server::OsError{code}};
            return ok;
        };
    };
    EXPECT_TRUE(check_port_available(9000, std::nullopt, std::nullopt, failing_v6(EADDRNOTAVAIL)));
    EXPECT_TRUE(check_port_available(9000, std::nullopt, std::nullopt, failing_v6(EAFNOSUPPORT)));
    EXPECT_FALSE(check_port_available(9000, std::nullopt, std::nullopt, failing_v6(EADDRINUSE)));
    const auto failing_v4 = [](const server::SocketAddress& a,
                               server::Transport) -> Result<void, server::OsError> {
        if (!a.is_v6)
            return Err{server::OsError{EADDRNOTAVAIL}};
        return ok;
    };
    EXPECT_FALSE(check_port_available(9000, std::nullopt, std::nullopt, failing_v4));
}

TEST(PortCheck, RealBindsOnLoopback) {
    const auto port = test::free_port();
    EXPECT_TRUE(check_port_available(port, std::nullopt, std::nullopt));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    auto sa = test::loopback(port);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_FALSE(check_port_available(port, std::nullopt, std::nullopt));
    EXPECT_FALSE(check_port_available(port, std::string("tcp"), std::string("127.0.0.1")));
    EXPECT_TRUE(check_port_available(port, std::string("udp"), std::string("127.0.0.1")));
    ::close(fd);
}

struct GlobalRoad {
    runtime::Runtime runtime{runtime::RuntimeOptions{2, 2}};
    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();
    lib::ServerState state;
    std::thread consumer;

    GlobalRoad() {
        auto [tx, rx] = runtime::make_channel<LogEntry>();
        state = lib::ServerState::initial(tx, std::chrono::steady_clock::now());
        auto parts = lib::consumer_parts(state, sink);
        consumer = std::thread([rx = std::move(rx), parts]() mutable {
            lib::global_log_consumer(std::move(rx), std::move(parts));
        });
    }
    ~GlobalRoad() {
        // Ending every sender ends the consumer.
        if (auto l = state.listeners->copy())
            std::move(*l).stop();
        state.listeners->set(std::nullopt);
        if (auto f = std::exchange(state.file_source->value, std::nullopt))
            std::move(*f).stop();
        state.sender->set(std::nullopt);
        runtime.shutdown();
        consumer.join();
    }
    bool holds(const std::string& text) {
        for (const auto& v : state.log_store.get_all_logs())
            if (v.as_object().contains("Raw") && v.at("Raw") == text.c_str())
                return true;
        return false;
    }
};

TEST(RestartListeners, LinesReachTheGlobalStoreAndASecondCallRebindsTheSamePorts) {
    GlobalRoad road;
    const auto tcp = test::free_port();
    const auto udp = test::free_port();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(
            restart_listeners(road.state, road.runtime, road.sink.get(), tcp, udp, std::nullopt));
        EXPECT_EQ(road.state.tcp_port->copy(), tcp);
        EXPECT_EQ(road.state.udp_port->copy(), udp);
        const std::string tag = "round " + std::to_string(round);
        test::TcpPeer peer(tcp);
        ASSERT_TRUE(peer.connected());
        ASSERT_TRUE(peer.send("tcp " + tag + "\n"));
        test::UdpPeer udp_peer;
        EXPECT_TRUE(test::eventually([&] {
            udp_peer.send(udp, "udp " + tag + "\n");
            return road.holds("udp " + tag);
        }));
        EXPECT_TRUE(test::eventually([&] { return road.holds("tcp " + tag); }));
    }
    // Each call starts by clearing the global store and its aggregation.
    EXPECT_GE(road.sink->count(event::kFieldsAggregated), 2u);
    EXPECT_FALSE(road.state.file_source->copy().has_value());
}

TEST(RestartListeners, FollowsAnExistingFileAndStopsItOnTheNextCall) {
    GlobalRoad road;
    testing::ScopedTempDir dir;
    const auto file = dir / "app.log";
    std::ofstream(file) << "old line\n";
    const auto tcp = test::free_port();
    const auto udp = test::free_port();
    ASSERT_TRUE(restart_listeners(road.state, road.runtime, nullptr, tcp, udp, file.string()));
    EXPECT_TRUE(road.state.file_source->copy().has_value());
    EXPECT_EQ(road.state.log_file->copy(), file.string());
    EXPECT_TRUE(test::eventually([&] {
        std::ofstream(file, std::ios::app) << "new line\n";
        return road.holds("new line");
    }));
    EXPECT_FALSE(road.holds("old line"));

    ASSERT_TRUE(restart_listeners(road.state, road.runtime, nullptr, tcp, udp,
                                  (dir / "missing.log").string()));
    EXPECT_FALSE(road.state.file_source->copy().has_value());
    EXPECT_EQ(road.state.log_file->copy(), (dir / "missing.log").string());
}

TEST(RestartListeners, WithoutASenderFailsAfterStoringThePorts) {
    GlobalRoad road;
    auto kept = road.state.sender->copy();
    road.state.sender->set(std::nullopt);
    const auto result =
        restart_listeners(road.state, road.runtime, nullptr, 9100, 9101, std::nullopt);
    EXPECT_EQ(result.error(), "No sender available");
    EXPECT_EQ(road.state.tcp_port->copy(), 9100);
    EXPECT_EQ(road.state.udp_port->copy(), 9101);
}

TEST(ClearLogs, KeepsPinnedEntriesAndSendsAnEmptyAggregation) {
    auto [tx, rx] = runtime::make_channel<LogEntry>();
    auto state = lib::ServerState::initial(tx, std::chrono::steady_clock::now());
    const auto [pinned, r1] = state.log_store.add_log(boost::json::parse(R"({"Raw":"a"})"));
    state.log_store.add_log(boost::json::parse(R"({"Raw":"b"})"));
    state.log_store.toggle_pin(pinned);
    state.aggregated_fields->set({{"x", {}}});
    test_support::RecordingSink sink;
    log::clear_logs(state, &sink);
    ASSERT_EQ(state.log_store.len(), 1u);
    EXPECT_EQ(state.log_store.get_all_logs()[0].at("id"), pinned.c_str());
    EXPECT_TRUE(state.aggregated_fields->copy().empty());
    ASSERT_EQ(sink.events().size(), 1u);
    EXPECT_EQ(sink.events()[0].payload, R"({"tabId":null,"fields":{}})");
}

TEST(MemoryUsage, ReportsResidentAndVirtualBytes) {
    const auto usage = get_memory_usage();
    ASSERT_TRUE(usage);
    EXPECT_GT(usage->physical_mem, 0u);
}

}  // namespace
}  // namespace tarnwick::commands::app
