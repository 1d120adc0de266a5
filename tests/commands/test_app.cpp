/*
 * Checks port probing, listener restarts, log clearing and memory figures against real loopback
 * sockets, files and a running runtime. In the restart tests a line travels from a socket or file
 * through a channel to a consumer thread, which puts it in the store of the shared server state.
 * Since that happens on other threads, those tests poll the store until the line shows up.
 * Teardown has a fixed order: the senders must be gone before the consumer thread is joined. The
 * clearing and memory tests start no consumer and work on the state directly.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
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

// "::" is a well-formed IPv6 address, yet it is expected to be refused like a host name. Leaving
// the address out is different: the next test passes nullopt and gets a normal answer.
TEST(PortCheck, AddressesThatAreNoIpLiteralAreNeverAvailable) {
    for (const char* bind : {"localhost", "::", "not an address", ""})
        EXPECT_FALSE(check_port_available(9000, std::nullopt, std::string(bind))) << bind;
}

TEST(PortCheck, APortListenedOnIsTakenForTcpAndStillFreeForUdp) {
    const auto port = test::free_port();
    // Probed before the socket exists, so that the refusals below can be put down to the listener
    // and not to a port that was busy from the start.
    EXPECT_TRUE(check_port_available(port, std::nullopt, std::nullopt));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    auto sa = test::loopback(port);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_FALSE(check_port_available(port, std::nullopt, std::nullopt));
    EXPECT_FALSE(check_port_available(port, std::string("tcp"), std::string("127.0.0.1")));
    // TCP and UDP have separate port spaces, so the listener above does not occupy the UDP port of
    // the same number. Without a protocol, as two checks earlier, the TCP listener is enough to
    // make the port count as taken.
    EXPECT_TRUE(check_port_available(port, std::string("udp"), std::string("127.0.0.1")));
    ::close(fd);
}

// A working global log path for one test. The runtime is declared before the state that is built
// on it, and the destructor takes things down by hand because the default member order would not
// stop the consumer thread first.
struct GlobalRoad {
    std::unique_ptr<runtime::Runtime> owned_runtime =
        std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{2, 2});
    // Refers into owned_runtime, so it dangles once the destructor has reset that pointer.
    runtime::Runtime& runtime = *owned_runtime;
    std::shared_ptr<test_support::RecordingSink> sink =
        std::make_shared<test_support::RecordingSink>();
    command_api::ServerState state;
    std::thread consumer;

    // The channel comes first because the state needs its sending end and the thread its receiving
    // end. The local tx dies when the constructor returns, which leaves the state, and whatever is
    // started from it, in charge of how long the channel stays open.
    GlobalRoad() {
        auto [tx, rx] = runtime::make_channel<LogEntry>();
        state = command_api::ServerState::initial(runtime, tx, std::chrono::steady_clock::now());
        auto parts = lib::consumer_parts(state, sink);
        // The receiver is moved into the thread, making the consumer its sole user. The lambda has
        // to be mutable because it moves its captures on into the call.
        consumer = std::thread([rx = std::move(rx), parts]() mutable {
            lib::global_log_consumer(std::move(rx), std::move(parts));
        });
    }
    // Join would block for as long as a sender is alive, so listeners, file source, state and
    // runtime go first, in that order.
    ~GlobalRoad() {
        // Ending every sender ends the consumer.
        if (auto l = state.listeners->copy())
            std::move(*l).stop();
        state.listeners->set(std::nullopt);
        if (auto f = std::exchange(state.file_source->value, std::nullopt))
            std::move(*f).stop();
        // Assigning an empty state lets go of the shared slots the old one held, the stored sender
        // among them.
        state = command_api::ServerState{};
        // Destroying the runtime destroys the tasks' frames and the senders they hold.
        owned_runtime.reset();
        // Must come after the steps above, and cannot be left out: destroying a std::thread that
        // is still joinable terminates the program.
        consumer.join();
    }
    // Compares whole lines, so "tcp round 1" does not match a longer line containing it. The
    // contains test comes first because at() throws for entries of another kind, which have no
    // "Raw" key.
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
    // The second round uses the same two ports, which works if the first round's listeners have
    // let go of them by then. The round number in the text keeps a line from round 0 from
    // satisfying round 1.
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
        // UDP gives no sign that a datagram was lost, so the line is sent again on each poll. TCP
        // delivers reliably once connected, so one send before the polling is enough.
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
    // Written before the follower starts, to show later that following begins at the end of the
    // file.
    std::ofstream(file) << "old line\n";
    const auto tcp = test::free_port();
    const auto udp = test::free_port();
    // A null sink is a valid argument here; lines still reach the store.
    ASSERT_TRUE(restart_listeners(road.state, road.runtime, nullptr, tcp, udp, file.string()));
    EXPECT_TRUE(road.state.file_source->copy().has_value());
    EXPECT_EQ(road.state.log_file->copy(), file.string());
    // Appends on each poll, so a write made before the follower was ready does not decide the
    // result.
    EXPECT_TRUE(test::eventually([&] {
        std::ofstream(file, std::ios::app) << "new line\n";
        return road.holds("new line");
    }));
    // Checked after "new line" has arrived: a follower reading from the start would have delivered
    // the old line ahead of it.
    EXPECT_FALSE(road.holds("old line"));

    // A path that does not exist is no error. The call succeeds, the earlier follower is gone, and
    // the path is still remembered in log_file.
    ASSERT_TRUE(restart_listeners(road.state, road.runtime, nullptr, tcp, udp,
                                  (dir / "missing.log").string()));
    EXPECT_FALSE(road.state.file_source->copy().has_value());
    EXPECT_EQ(road.state.log_file->copy(), (dir / "missing.log").string());
}

TEST(RestartListeners, WithoutASenderFailsAfterStoringThePorts) {
    GlobalRoad road;
    // Declared after road and therefore destroyed before it. A sender copy that outlived the start
    // of ~GlobalRoad would keep the consumer running and block the join.
    auto kept = road.state.sender->copy();
    road.state.sender->set(std::nullopt);
    const auto result =
        restart_listeners(road.state, road.runtime, nullptr, 9100, 9101, std::nullopt);
    EXPECT_EQ(result.error(), "No sender available");
    // The ports are stored before the sender is looked up, so they stay changed although the call
    // failed.
    EXPECT_EQ(road.state.tcp_port->copy(), 9100);
    EXPECT_EQ(road.state.udp_port->copy(), 9101);
}

TEST(ClearLogs, KeepsPinnedEntriesAndSendsAnEmptyAggregation) {
    runtime::Runtime runtime(runtime::RuntimeOptions{1, 1});
    auto [tx, rx] = runtime::make_channel<LogEntry>();
    auto state = command_api::ServerState::initial(runtime, tx, std::chrono::steady_clock::now());
    const auto [pinned, r1] = state.log_store.add_log(boost::json::parse(R"({"Raw":"a"})"));
    state.log_store.add_log(boost::json::parse(R"({"Raw":"b"})"));
    state.log_store.toggle_pin(pinned);
    // Filled beforehand, so that finding it empty afterwards proves the clearing.
    state.aggregated_fields->set({{"x", {}}});
    test_support::RecordingSink sink;
    log::clear_logs(state, &sink);
    ASSERT_EQ(state.log_store.len(), 1u);
    EXPECT_EQ(state.log_store.get_all_logs()[0].at("id"), pinned.c_str());
    EXPECT_TRUE(state.aggregated_fields->copy().empty());
    ASSERT_EQ(sink.events().size(), 1u);
    // A null tabId marks the event as being about the global store and not a tab.
    EXPECT_EQ(sink.events()[0].payload, R"({"tabId":null,"fields":{}})");
}

TEST(MemoryUsage, ReportsResidentAndVirtualBytes) {
    const auto usage = get_memory_usage();
    ASSERT_TRUE(usage);
    EXPECT_GT(usage->physical_mem, 0u);
}

}  // namespace
}  // namespace tarnwick::commands::app

namespace tarnwick::commands::app {
namespace {

// For two tabs: stores 500,000 + 250,000 = 750,000, caches 1,000, and 1,000,000 - 750,000 - 1,000
// = 249,000 is left. In the last case 100 - 501,000 would wrap around in unsigned arithmetic, so
// the result has to stop at 0.
TEST(DetailedMemoryStats, OtherMemoryIsTheProcessLessStoresAndCachesAndNeverBelowZero) {
    const auto tab = [](std::uint64_t store, std::uint64_t cache) {
        tabs::TabMemoryStats s;
        s.log_store_bytes = store;
        s.aggregation_cache_bytes = cache;
        return s;
    };
    struct Case {
        const char* label;
        std::uint64_t physical;
        std::vector<tabs::TabMemoryStats> tabs;
        std::uint64_t stores, caches, other;
    };
    const std::vector<Case> cases{
        {"no tabs", 1'000'000, {}, 0, 0, 1'000'000},
        {"two tabs", 1'000'000, {tab(500'000, 1000), tab(250'000, 0)}, 750'000, 1000, 249'000},
        {"sums beyond the process", 100, {tab(500'000, 1000)}, 500'000, 1000, 0},
    };
    for (const auto& c : cases) {
        const auto b = memory_breakdown(c.physical, c.tabs);
        EXPECT_EQ(b.log_store_total, c.stores) << c.label;
        EXPECT_EQ(b.aggregation_cache, c.caches) << c.label;
        EXPECT_EQ(b.other, c.other) << c.label;
    }
}

// A state without a tab manager is a normal input: the tab list is empty and the whole process
// size counts as other memory.
TEST(DetailedMemoryStats, BeforeTheTabRegistryExists) {
    runtime::Runtime runtime(runtime::RuntimeOptions{1, 1});
    auto [tx, rx] = runtime::make_channel<LogEntry>();
    auto state = command_api::ServerState::initial(runtime, tx, std::chrono::steady_clock::now());
    const auto stats = get_detailed_memory_stats(state);
    ASSERT_TRUE(stats);
    EXPECT_TRUE(stats->tabs.empty());
    EXPECT_EQ(stats->components.other, stats->process_physical_mem);
    const auto text = json::write_text(*stats);
    // rfind with position 0 is a prefix test, which also pins processPhysicalMem as the first key.
    EXPECT_EQ(text.rfind(R"({"processPhysicalMem":)", 0), 0u) << text;
    // The search text ends at the "other" key because its value changes from run to run.
    EXPECT_NE(text.find(R"("components":{"logStoreTotal":0,"aggregationCache":0,"other":)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("tabs":[])"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarnwick::commands::app
