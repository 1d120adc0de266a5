/*
 * Tests the log sources that tabs subscribe to, from their JSON form and names to live TCP, UDP,
 * HTTP and file input. A tab is a channel here: subscribe gets its sender, and the source's lines
 * arrive at its receiver tagged with the source string. Subscribing to an equal type joins the
 * running source and raises its count; the last unsubscribe ends the source and frees its port.
 * Ids come from one counter, which a failed subscribe also moves on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_source.hpp"
#include "runtime/runtime.hpp"
#include "server/ingest_support.hpp"
#include "server/sockets.hpp"
#include "source_manager.hpp"
#include "support/captured_log.hpp"
#include "support/http_client.hpp"

using namespace tarnwick;
using namespace tarnwick::source_manager;
using namespace tarnwick::test;
using server::log_entry::SourcedLogEntry;
using Strings = std::vector<std::string>;

namespace {

using TabReceiver = runtime::Receiver<SourcedLogEntry>;

// The sender goes to subscribe and the receiver stays with the test. Destroying the receiver is
// how a test plays a tab that has disappeared.
struct Tab {
    TabSender sender;
    TabReceiver receiver;
};

Tab make_tab() {
    auto [tx, rx] = runtime::make_channel<SourcedLogEntry>();
    return Tab{std::move(tx), std::move(rx)};
}

/// "source|text" of the next `count` items.
Strings receive_tagged(TabReceiver& rx, std::size_t count) {
    Strings out;
    // One deadline of five seconds covers the whole call, and the waits of 100 ms are slices of
    // it. When it passes, the items so far are returned, so a lost line shows as a short list in
    // the caller's comparison instead of a hang.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
        SourcedLogEntry item;
        if (rx.receive_for(item, 100ms) != runtime::ReceiveStatus::Item)
            continue;
        // The marker stands for an entry that came without a source, which would otherwise look
        // like one with an empty name.
        out.push_back(item.source.value_or("<none>") + "|" + raw_text(item.entry));
    }
    return out;
}

class SourceManagerTest : public ::testing::Test {
  protected:
    // Declared before the manager, so the runtime is still there while the manager is destroyed.
    runtime::Runtime rt{{.worker_threads = 4}};
    SourceManager manager{rt};
};

// The log is captured before the runtime's threads start and given back
// after they have ended: the default logger is not swapped while a task
// may be logging.
class LoggedSourceManagerTest : public ::testing::Test {
  protected:
    tarnwick::testing::CapturedLog log;
    runtime::Runtime rt{{.worker_threads = 4}};
    SourceManager manager{rt};
};

}  // namespace

TEST(LogSourceType, ReadsItsJsonFormWithDefaultsAndExactErrors) {
    struct Case {
        const char* json;
        const char* error;  // null: read
    };
    // The port is an unsigned 16-bit number, so 70000 and -1 are refused with the value in the
    // text. A missing or unknown type is an error even when the port is good, and unknown keys
    // such as extra are skipped.
    const Case cases[] = {
        {R"({"type":"tcp","port":9000})", nullptr},
        {R"({"type":"file","path":"/x.log"})", nullptr},
        {R"({"type":"udp","port":1,"bind_address":"0.0.0.0","extra":true})", nullptr},
        {R"({"port":9000})", "missing field `type`"},
        {R"({"type":"ftp","port":9000})",
         "unknown variant `ftp`, expected one of `tcp`, `udp`, `http`, `file`"},
        {R"({"type":"http"})", "missing field `port`"},
        {R"({"type":"file"})", "missing field `path`"},
        {R"({"type":"tcp","port":70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"type":"tcp","port":-1})", "invalid value: integer `-1`, expected u16"},
    };
    for (const auto& c : cases) {
        auto read = json::read_text<LogSourceType>(c.json);
        if (c.error == nullptr) {
            EXPECT_TRUE(read) << c.json << ": " << read.error().text();
        } else {
            ASSERT_FALSE(read) << c.json;
            EXPECT_EQ(read.error().message(), c.error) << c.json;
        }
    }
    EXPECT_EQ(*json::read_text<LogSourceType>(R"({"type":"tcp","port":9000})"),
              LogSourceType(Tcp{9000, "127.0.0.1"}));
    EXPECT_EQ(*json::read_text<LogSourceType>(R"({"type":"file","path":"/x.log"})"),
              LogSourceType(File{"/x.log", false}));
}

TEST(LogSourceType, SourceStringsAndDebugTexts) {
    struct Case {
        LogSourceType type;
        const char* source;
        const char* debug;
    };
    const Case cases[] = {
        {Tcp{9000, "127.0.0.1"}, "tcp:9000", R"(Tcp { port: 9000, bind_address: "127.0.0.1" })"},
        {Tcp{9000, "0.0.0.0"}, "tcp:0.0.0.0:9000",
         R"(Tcp { port: 9000, bind_address: "0.0.0.0" })"},
        {Udp{514, "127.0.0.1"}, "udp:514", R"(Udp { port: 514, bind_address: "127.0.0.1" })"},
        {Http{8080, "[::]"}, "http:[::]:8080", R"(Http { port: 8080, bind_address: "[::]" })"},
        {File{"/var/log/app.log", true}, "file:log/app.log",
         R"(File { path: "/var/log/app.log", load_existing: true })"},
        {File{"app.log", false}, "file:app.log", nullptr},
        {File{"/app.log", false}, "file:app.log", nullptr},
        {File{"/a/x/app.log/", false}, "file:x/app.log", nullptr},
        {File{"logs/..", false}, "file:logs/", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_source_string(c.type), c.source) << c.source;
        if (c.debug) {
            EXPECT_EQ(debug_text(c.type), c.debug);
        }
    }
}

TEST(LogSource, WritesIdThenTheFlattenedTypeThenStatusAndCount) {
    // The fields of the type stand between id and status instead of in an object of their own. An
    // active status is plain text and an error is an object with the message. An empty
    // dropped_datagrams leaves its key out rather than writing null.
    LogSource source{"source_1", Tcp{9000, "127.0.0.1"}, SourceStatus{}, 2, std::nullopt};
    EXPECT_EQ(json::write_text(source),
              R"({"id":"source_1","type":"tcp","port":9000,"bind_address":"127.0.0.1",)"
              R"("status":"active","subscriber_count":2})");
    LogSource file{"source_3", File{"/x.log", false}, SourceStatus{SourceStatus::Kind::Error, "m"},
                   1, std::nullopt};
    EXPECT_EQ(json::write_text(file),
              R"({"id":"source_3","type":"file","path":"/x.log","load_existing":false,)"
              R"("status":{"error":{"message":"m"}},"subscriber_count":1})");
    // A UDP source says how many datagrams the system dropped.
    LogSource udp{"source_4", Udp{514, "127.0.0.1"}, SourceStatus{}, 1, 7};
    EXPECT_EQ(json::write_text(udp),
              R"({"id":"source_4","type":"udp","port":514,"bind_address":"127.0.0.1",)"
              R"("status":"active","subscriber_count":1,"dropped_datagrams":7})");
}

TEST_F(SourceManagerTest, AUdpSourceCountsDroppedDatagramsAndOthersDoNot) {
    const auto port = free_port();
    auto tab = make_tab();
    auto udp = manager.subscribe(Udp{port, "127.0.0.1"}, "tab", tab.sender);
    ASSERT_TRUE(udp);
    // Zero and absent differ: a UDP source has a count from the start, while the TCP source below
    // has none to show.
    EXPECT_EQ(udp->dropped_datagrams, std::optional<std::uint64_t>(0));
    const auto tcp_port = free_port();
    auto tcp = manager.subscribe(Tcp{tcp_port, "127.0.0.1"}, "tab", tab.sender);
    ASSERT_TRUE(tcp);
    EXPECT_FALSE(tcp->dropped_datagrams);
    (void)manager.unsubscribe(Udp{port, "127.0.0.1"}, "tab");
    (void)manager.unsubscribe(Tcp{tcp_port, "127.0.0.1"}, "tab");
}

TEST_F(SourceManagerTest, TwoTabsShareOneTcpSourceAndGetEveryLineTagged) {
    const auto port = free_port();
    auto one = make_tab();
    auto two = make_tab();
    auto first = manager.subscribe(Tcp{port, "127.0.0.1"}, "tab-1", one.sender);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->id, "source_1");
    EXPECT_EQ(first->subscriber_count, 1u);
    auto second = manager.subscribe(Tcp{port, default_bind_address()}, "tab-2", two.sender);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, "source_1");
    EXPECT_EQ(second->subscriber_count, 2u);
    // Tabs are counted, not calls: subscribing tab-2 a second time leaves the count at 2, and one
    // unsubscribe is enough to remove it later.
    auto again = manager.subscribe(Tcp{port, "127.0.0.1"}, "tab-2", two.sender);
    EXPECT_EQ(again->subscriber_count, 2u);

    TcpPeer peer(port);
    ASSERT_TRUE(peer.send("alpha\nbeta\n"));
    const std::string tag = "tcp:" + std::to_string(port) + "|";
    // Lines are not shared out among the subscribers: both tabs get both of them, in the order
    // sent.
    EXPECT_EQ(receive_tagged(one.receiver, 2), (Strings{tag + "alpha", tag + "beta"}));
    EXPECT_EQ(receive_tagged(two.receiver, 2), (Strings{tag + "alpha", tag + "beta"}));

    ASSERT_EQ(manager.get_tab_sources("tab-1").size(), 1u);
    EXPECT_EQ(manager.get_tab_sources("tab-1")[0].subscriber_count, 2u);
    EXPECT_TRUE(manager.get_tab_sources("tab-3").empty());
    peer.close();
    ASSERT_TRUE(manager.unsubscribe(Tcp{port, "127.0.0.1"}, "tab-3"));  // not subscribed
    EXPECT_EQ(manager.get_tab_sources("tab-1")[0].subscriber_count, 2u);
    ASSERT_TRUE(manager.unsubscribe(Tcp{port, "127.0.0.1"}, "tab-1"));
    ASSERT_TRUE(manager.unsubscribe(Tcp{port, "127.0.0.1"}, "tab-2"));
    EXPECT_TRUE(manager.get_tab_sources("tab-2").empty());
}

TEST_F(SourceManagerTest, LastUnsubscribeFreesThePortForAnImmediateResubscribe) {
    const auto port = free_port();
    auto tab = make_tab();
    // A source that is removed and added again gets a new id. There is no pause between the
    // rounds, so the port has to be free by the time of the next subscribe.
    for (const char* expected_id : {"source_1", "source_2", "source_3"}) {
        auto source = manager.subscribe(Udp{port, "127.0.0.1"}, "tab", tab.sender);
        ASSERT_TRUE(source) << source.error();
        EXPECT_EQ(source->id, expected_id);
        ASSERT_TRUE(manager.unsubscribe(Udp{port, "127.0.0.1"}, "tab"));
    }
    // HTTP runs over TCP, so this pair also checks that the TCP listener is gone before the next
    // protocol takes the same port.
    auto tcp = manager.subscribe(Tcp{port, "127.0.0.1"}, "tab", tab.sender);
    ASSERT_TRUE(tcp) << tcp.error();
    ASSERT_TRUE(manager.unsubscribe(Tcp{port, "127.0.0.1"}, "tab"));
    auto http = manager.subscribe(Http{port, "127.0.0.1"}, "tab", tab.sender);
    ASSERT_TRUE(http) << http.error();
    ASSERT_TRUE(manager.unsubscribe(Http{port, "127.0.0.1"}, "tab"));
}

TEST_F(SourceManagerTest, RemovingASourceClosesItsPeersAndItCanBeAddedAgainAtOnce) {
    // Content-Length gives the size of the body in bytes, so the request ends without the
    // connection being closed, and the peer stays open until the source is removed.
    const auto post = [](std::string_view line) {
        return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(line.size()) +
               "\r\n\r\n" + std::string(line);
    };
    struct Case {
        const char* label;
        bool http;
    };
    for (const Case c : {Case{"tcp", false}, Case{"http", true}}) {
        const auto port = free_port();
        const LogSourceType type =
            c.http ? LogSourceType(Http{port, "127.0.0.1"}) : LogSourceType(Tcp{port, "127.0.0.1"});
        const auto tag = to_source_string(type) + "|";
        const auto send = [&](test_support::HttpConnection& peer, std::string_view line) {
            peer.send(c.http ? post(line) : std::string(line) + "\n");
        };
        auto tab = make_tab();
        ASSERT_TRUE(manager.subscribe(type, "tab", tab.sender)) << c.label;
        ASSERT_TRUE(TcpPeer(port).connected()) << c.label;  // listening
        // Stays open across the unsubscribe: it plays a client that does not hang up by itself.
        test_support::HttpConnection peer(port);
        send(peer, "before");
        EXPECT_EQ(receive_tagged(tab.receiver, 1), Strings{tag + "before"}) << c.label;

        ASSERT_TRUE(manager.unsubscribe(type, "tab"));
        // The condition is never met, so the read ends when the server closes the connection or
        // after two seconds.
        peer.read_until([](const std::string&) { return false; }, 2000ms);
        EXPECT_TRUE(peer.peer_closed()) << c.label << ": the old peer is still connected";
        // The port is free although the closed connection lingers on it.
        auto again = manager.subscribe(type, "tab", tab.sender);
        ASSERT_TRUE(again) << c.label << ": " << again.error();
        ASSERT_TRUE(TcpPeer(port).connected()) << c.label;
        test_support::HttpConnection next(port);
        send(next, "after");
        EXPECT_EQ(receive_tagged(tab.receiver, 1), Strings{tag + "after"}) << c.label;
        ASSERT_TRUE(manager.unsubscribe(type, "tab"));
    }
}

TEST_F(SourceManagerTest, BusyPortsAndUnusableAddressesFailWithTheInUseText) {
    const auto port = free_port();
    // Holds the port from outside the manager. It is a UDP socket, yet the TCP and HTTP cases
    // below are refused as well: subscribe asks for more than is_port_available_for_protocol does,
    // which finds the port free for tcp in the same situation.
    auto udp = server::create_udp_socket(
        *server::parse_socket_address("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(udp);
    auto tab = make_tab();
    const std::string p = std::to_string(port);
    struct Case {
        LogSourceType type;
        std::string error;
    };
    // The last two cases use free ports and fail because of the address: a host name is not
    // accepted, and the IPv6 address lacks its brackets. Their errors are compared by the
    // beginning alone.
    const Case cases[] = {
        {Tcp{port, "127.0.0.1"}, "TCP port " + p + " is already in use"},
        {Http{port, "127.0.0.1"}, "HTTP port " + p + " is already in use"},
        {Udp{port, "127.0.0.1"}, "UDP port " + p + " is already in use"},
        {Tcp{free_port(), "localhost"}, "TCP port"},
        {Tcp{free_port(), "::1"}, "TCP port"},
    };
    for (const auto& c : cases) {
        auto result = manager.subscribe(c.type, "tab", tab.sender);
        ASSERT_FALSE(result) << c.error;
        EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
    }
    // Every failed subscribe used up an id.
    udp = Err{server::OsError{}};
    // Assigning an error to udp dropped the socket it held, so the port can be bound now. The five
    // refused cases took source_1 to source_5, which makes this one source_6.
    auto ok_source = manager.subscribe(Tcp{port, "127.0.0.1"}, "tab", tab.sender);
    ASSERT_TRUE(ok_source) << ok_source.error();
    EXPECT_EQ(ok_source->id, "source_6");
}

TEST_F(SourceManagerTest, PortCheckByProtocol) {
    const auto port = free_port();
    auto udp = server::create_udp_socket(
        *server::parse_socket_address("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(udp);
    EXPECT_TRUE(is_port_available_for_protocol("127.0.0.1", port, "tcp"));
    EXPECT_TRUE(is_port_available_for_protocol("127.0.0.1", port, "http"));
    EXPECT_FALSE(is_port_available_for_protocol("127.0.0.1", port, "udp"));
    // With no protocol or an unknown one the answer is no here, although the port is free for TCP.
    EXPECT_FALSE(is_port_available_for_protocol("127.0.0.1", port, std::nullopt));
    EXPECT_FALSE(is_port_available_for_protocol("127.0.0.1", port, "anything"));
    // A host name counts as unavailable even with a free port, while a bracketed IPv6 address is
    // understood.
    EXPECT_FALSE(is_port_available_for_protocol("localhost", free_port(), "tcp"));
    EXPECT_TRUE(is_port_available_for_protocol("[::1]", free_port(), "tcp"));
}

TEST_F(SourceManagerTest, FileSourcesCheckThePathAndTagLinesWithTheParentAndName) {
    // The process id keeps parallel runs apart. The directory's name is also the first half of the
    // tag checked below.
    const auto dir =
        std::filesystem::temp_directory_path() / ("tarnwick-sources-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "app.log").string();
    {
        std::ofstream out(path);
        out << "existing\n";
    }
    auto tab = make_tab();
    // The path is checked at subscribe. The refusal still uses up source_1, so the next source is
    // source_2.
    auto missing = manager.subscribe(File{(dir / "none.log").string(), false}, "tab", tab.sender);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "File does not exist: " + (dir / "none.log").string());

    auto source = manager.subscribe(File{path, true}, "tab", tab.sender);
    ASSERT_TRUE(source) << source.error();
    EXPECT_EQ(source->id, "source_2");
    const std::string tag = "file:" + dir.filename().string() + "/app.log|";
    EXPECT_EQ(receive_tagged(tab.receiver, 1), Strings{tag + "existing"});
    {
        // The source has to go on from where it stopped: the next item must be the appended line,
        // not the existing one over again.
        std::ofstream out(path, std::ios::app);
        out << "appended\n";
    }
    EXPECT_EQ(receive_tagged(tab.receiver, 1), Strings{tag + "appended"});
    ASSERT_TRUE(manager.unsubscribe(File{path, true}, "tab"));
    std::filesystem::remove_all(dir);
}

TEST_F(LoggedSourceManagerTest, AGoneTabStaysSubscribedAndOthersStillReceive) {
    const auto port = free_port();
    auto kept = make_tab();
    {
        // Leaving this scope destroys the receiver and closes the channel without an unsubscribe.
        // The manager still has a sender for the tab and finds out when it sends.
        auto gone = make_tab();
        ASSERT_TRUE(manager.subscribe(Tcp{port, "127.0.0.1"}, "gone", gone.sender));
    }
    ASSERT_TRUE(manager.subscribe(Tcp{port, "127.0.0.1"}, "kept", kept.sender));
    TcpPeer peer(port);
    ASSERT_TRUE(peer.send("still here\n"));
    // The refused send to the gone tab must not keep the line from the other subscriber of the
    // same source.
    EXPECT_EQ(receive_tagged(kept.receiver, 1),
              Strings{"tcp:" + std::to_string(port) + "|still here"});
    // Every entry is refused by the gone tab; the log says so once.
    std::string more;
    for (int i = 0; i < 200; ++i)
        more += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(peer.send(more));
    // Together with the line before, that makes 201 entries for the gone tab and a single message
    // about them.
    EXPECT_EQ(receive_tagged(kept.receiver, 200).size(), 200u);
    EXPECT_EQ(log.count("SourceManager: Failed to send to tab gone: sending on a closed channel"),
              1u);
    // A failed send does not remove the subscriber, so both tabs are counted until unsubscribe is
    // called for them.
    EXPECT_EQ(manager.get_tab_sources("kept")[0].subscriber_count, 2u);
    peer.close();
    (void)manager.unsubscribe(Tcp{port, "127.0.0.1"}, "gone");
    (void)manager.unsubscribe(Tcp{port, "127.0.0.1"}, "kept");
}

TEST_F(SourceManagerTest, AFullTabHoldsTheSourceBackAndLosesNothing) {
    const auto port = free_port();
    // Room for four entries. The sender is moved into the manager, so the test keeps none of its
    // own.
    auto [tx, rx] = runtime::make_channel<SourcedLogEntry>(4);
    ASSERT_TRUE(manager.subscribe(Tcp{port, "127.0.0.1"}, "slow", std::move(tx)));
    TcpPeer peer(port);
    std::string burst;
    for (int i = 0; i < 2000; ++i)
        burst += "line " + std::to_string(i) + "\n";
    // The burst is 18,890 bytes and is sent before the first line is taken here. With four entries
    // waiting the source has to hold back, and the rest must wait instead of being dropped.
    ASSERT_TRUE(peer.send(burst));
    std::size_t deepest = 0;
    int next = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (next < 2000 && std::chrono::steady_clock::now() < until) {
        // Sampled before each receive, so this is the greatest depth the loop sees, not a
        // continuous measurement.
        deepest = std::max(deepest, rx.size());
        SourcedLogEntry item;
        if (rx.receive_for(item, 100ms) != runtime::ReceiveStatus::Item)
            continue;
        // Comparing with the next expected number catches a lost line, a repeated one and two that
        // changed places.
        ASSERT_EQ(raw_text(item.entry), "line " + std::to_string(next));
        ++next;
        if (next % 100 == 0)
            std::this_thread::sleep_for(1ms);  // slower than the peer
    }
    // Falls short of 2000 if the ten seconds ran out first, so a source that stays stuck fails
    // here instead of hanging the test.
    EXPECT_EQ(next, 2000);
    EXPECT_LE(deepest, 8U);  // four waiting, four taken
    peer.close();
    (void)manager.unsubscribe(Tcp{port, "127.0.0.1"}, "slow");
}
