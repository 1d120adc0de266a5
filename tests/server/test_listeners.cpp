/*
 * Runs TCP, UDP and HTTP listeners on loopback ports and checks which log entries reach the
 * channel they send to. Test peers, curl and logger write to the sockets; the listener frames the
 * bytes into lines, and the tests read the entries from the receiver. Bounded channels that nobody
 * reads show what happens when a listener has to wait for room. Idle times run on a manual clock
 * where a test passes one in. A peer's data must be known to have arrived before a test resets the
 * peer, stops the listener or moves the clock, which is why receives and short waits come first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ingest_support.hpp"
#include "runtime/runtime.hpp"
#include "server/listeners.hpp"
#include "server/socket_address.hpp"
#include "server/sockets.hpp"
#include "support/captured_log.hpp"

using namespace tarnwick;
using namespace tarnwick::test;
using server::listeners::start_http_only;
using server::listeners::start_tcp_listener;
using server::listeners::start_udp_listener;
using Strings = std::vector<std::string>;

namespace {

// Channels, handles and peers are locals of the tests, so they are gone before the fixture
// destroys the runtime.
class Listeners : public ::testing::Test {
  protected:
    runtime::Runtime rt{{.worker_threads = 4}};
};

bool port_free(std::uint16_t port, server::Transport transport) {
    auto address = server::parse_socket_address("127.0.0.1:" + std::to_string(port));
    return static_cast<bool>(server::probe_bind(*address, transport));
}

// The texts waiting in the channel after nobody read it for `idle`.
Strings queued_after(server::LogReceiver& rx, std::chrono::milliseconds idle) {
    std::this_thread::sleep_for(idle);
    std::vector<server::log_entry::LogEntry> queued;
    // Takes what is there without waiting for more. This also makes room, so a listener held back
    // by a full channel goes on from here.
    rx.try_receive_all(queued);
    Strings out;
    for (const auto& e : queued)
        out.push_back(raw_text(e));
    return out;
}

}  // namespace

TEST(SocketAddress, ParsesLiteralsAndRefusesNamesAndBareIpv6) {
    struct Case {
        const char* text;
        bool valid;
        bool v6;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:9000", true, false, 9000},
        {"0.0.0.0:0", true, false, 0},
        {"[::]:9000", true, true, 9000},
        {"[::1]:65535", true, true, 65535},
        {"::", false, false, 0},
        {":::9000", false, false, 0},
        {"::1:9000", false, false, 0},
        {"localhost:9000", false, false, 0},
        {"127.0.0.1:65536", false, false, 0},
        {"127.0.0.1:", false, false, 0},
        {"127.0.0.1", false, false, 0},
        {"1.2.3:80", false, false, 0},
        {"[::1]9000", false, false, 0},
        {"127.0.0.1:+80", false, false, 0},
    };
    for (const auto& c : cases) {
        // IPv6 needs brackets because in "::1:9000" the last group could be part of the address as
        // well as a port. 65535 is the largest port that fits 16 bits, so 65536 is refused, as is
        // a sign before the digits.
        auto parsed = server::parse_socket_address(c.text);
        ASSERT_EQ(static_cast<bool>(parsed), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_EQ(parsed.error(), "invalid socket address syntax") << c.text;
            continue;
        }
        EXPECT_EQ(parsed->is_v6, c.v6) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
}

TEST_F(Listeners, TcpFramesLinesSplitAcrossWritesAndDropsInvalidUtf8) {
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto port = free_port();
    auto handle = start_tcp_listener(rt, std::move(tx), port, "127.0.0.1");
    TcpPeer peer(port);
    ASSERT_TRUE(peer.connected());
    // The writes cut the stream at awkward places: the line feed for "b" comes in the second
    // write, CR and LF are parted, and "good" arrives in halves.
    for (std::string_view part :
         {"a\nb", "\nabc\r", "\n  abc  \n\n\n   \n", "bad\xff\n", "go", "od\n"}) {
        ASSERT_TRUE(peer.send(part));
        // The pause makes it likely that the parts arrive in separate reads. TCP may still join
        // them, and the expected lines are the same either way.
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(receive_texts(rx, 5), (Strings{"a", "b", "abc", "  abc", "good"}));
    handle.abort();
}

TEST_F(Listeners, TcpPeerThatOutrunsItsReaderIsHeldBackAndLosesNothing) {
    constexpr std::size_t kCapacity = 64;
    constexpr int kLines = 20000;
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>(kCapacity);
    const auto port = free_port();
    auto handle = start_tcp_listener(rt, std::move(tx), port, "127.0.0.1");
    TcpPeer peer(port);
    ASSERT_TRUE(peer.connected());
    // Sending needs its own thread: once the channel and the socket buffers are full, send()
    // blocks until the main thread starts to read.
    std::thread writer([&] {
        std::string all;
        for (int i = 0; i < kLines; ++i)
            all += "line " + std::to_string(i) + "\n";
        EXPECT_TRUE(peer.send(all));  // blocks while the listener holds back
    });
    // Nobody reads for a while: the channel never holds more than it may.
    Strings got = queued_after(rx, 500ms);
    EXPECT_LE(got.size(), kCapacity);
    // The entries taken above count towards the total, so only the remaining number is awaited.
    const auto rest = receive_texts(rx, kLines - got.size(), 20000ms);
    got.insert(got.end(), rest.begin(), rest.end());
    // Joined before the ASSERT below, whose early return would otherwise destroy a running thread
    // and end the process.
    writer.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines));
    // Samples 21 of the 20,000 lines. As the total is right, a line lost in one place and repeated
    // in another would shift the samples between them.
    for (int i = 0; i < kLines; i += 997)
        EXPECT_EQ(got[static_cast<std::size_t>(i)], "line " + std::to_string(i));
    handle.abort();
}

TEST_F(Listeners, TcpSendsTheLastLineAtCloseAndAnIdlePartialLineAfterTwoSeconds) {
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto port = free_port();
    auto clock = std::make_shared<util::ManualClock>();
    auto handle = start_tcp_listener(rt, std::move(tx), port, "127.0.0.1",
                                     server::listeners::AcceptedOnStop::KeepOpen, clock);
    {
        // The connection closes at the end of this scope. As the clock has not moved, it is the
        // close and not the idle rule that delivers the tail.
        TcpPeer closing(port);
        ASSERT_TRUE(closing.send("tail without feed"));
    }
    EXPECT_EQ(receive_texts(rx, 1), Strings{"tail without feed"});

    TcpPeer idle(port);
    ASSERT_TRUE(idle.send("abc"));
    // Gives the listener time to read "abc" at the current clock value, from which the two idle
    // seconds are counted.
    EXPECT_TRUE(stays_quiet(rx, 300ms));
    clock->advance(2000ms);  // "more than" two seconds: not yet
    EXPECT_TRUE(stays_quiet(rx, 300ms));
    // 2002 ms have now passed on the clock. Exactly 2000 ms was not enough here.
    clock->advance(2ms);
    EXPECT_EQ(receive_texts(rx, 1), Strings{"abc"});
    handle.abort();
}

TEST_F(Listeners, TcpListenerOnATakenPortEndsAndItsHandleReportsIt) {
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto port = free_port();
    // Holds the port until the test returns, so the listener started below cannot bind it.
    auto taken = server::create_tcp_socket(
        *server::parse_socket_address("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(taken);
    auto handle = start_tcp_listener(rt, std::move(tx), port, "127.0.0.1");
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
    // Every sender went with the task.
    server::log_entry::LogEntry entry;
    EXPECT_EQ(rx.receive_for(entry, 2000ms), runtime::ReceiveStatus::Disconnected);
}

TEST_F(Listeners, InvalidAddressesNeverOpen) {
    for (const char* bind : {"::", "localhost"}) {
        auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
        // The port number plays no part: the address is refused before a socket is opened, for the
        // missing brackets in one case and for the host name in the other.
        auto handle = start_tcp_listener(rt, std::move(tx), 9, bind);
        EXPECT_TRUE(eventually([&] { return handle.is_finished(); })) << bind;
    }
}

TEST_F(Listeners, StopFreesThePortsAtOnceWhileOpenConnectionsKeepDelivering) {
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto tcp_port = free_port();
    const auto udp_port = free_port();
    auto handles = server::listeners::start_listeners(rt, std::move(tx), tcp_port, udp_port);
    TcpPeer before(tcp_port);
    ASSERT_TRUE(before.connected());
    ASSERT_TRUE(before.send("first\n"));
    // Receiving "first" proves that the connection was accepted before the stop, and was not still
    // waiting in the backlog.
    EXPECT_EQ(receive_texts(rx, 1), Strings{"first"});

    std::move(handles).stop();
    EXPECT_TRUE(port_free(udp_port, server::Transport::Udp));
    TcpPeer after(tcp_port, 0ms);
    // A new connection is refused while the one accepted earlier still delivers: stopping ends the
    // accepting, not the reading.
    EXPECT_FALSE(after.connected());
    ASSERT_TRUE(before.send("second\n"));
    EXPECT_EQ(receive_texts(rx, 1), Strings{"second"});
    before.close();
    // The TCP port is probed after the last connection has closed, with retries because the
    // listener's side closes in its own time.
    EXPECT_TRUE(eventually([&] { return port_free(tcp_port, server::Transport::Tcp); }));
}

TEST_F(Listeners, UdpDatagramsAreWholeLinesAndNeverJoinAcrossSenders) {
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto port = free_port();
    auto handle = start_udp_listener(rt, std::move(tx), port, "127.0.0.1");
    std::this_thread::sleep_for(100ms);  // no handshake tells when UDP is bound
    // Two sockets give two source ports, so the listener sees two senders.
    UdpPeer one, two;

    // Three datagrams in one burst from two senders, none ending in a line
    // feed: three entries, in the order they were sent.
    one.send(port, "first line");
    two.send(port, "<13>Dec 27 10:00:00 host app: second line");
    one.send(port, "third line");
    EXPECT_EQ(receive_texts(rx, 3),
              (Strings{"first line", "<13>Dec 27 10:00:00 host app: second line", "third line"}));

    struct Case {
        const char* label;
        std::string datagram;
        Strings entries;
    };
    const Case cases[] = {
        {"line feeds inside split it", "a\nb\nc", {"a", "b", "c"}},
        {"a final line feed adds no empty line", "a\n", {"a"}},
        {"carriage return and trailing blanks trimmed", "  abc \r\n", {"  abc"}},
        {"blank lines yield nothing", "\n\n   \n", {}},
        {"invalid UTF-8 is dropped", "bad\xff", {}},
        {"longer than the receive buffer: its first 8192 bytes",
         std::string(9000, 'z'),
         {std::string(8192, 'z')}},
    };
    for (const auto& c : cases) {
        one.send(port, c.datagram);
        // A marker datagram after each case shows what the case yielded.
        two.send(port, "end of case");
        Strings expected = c.entries;
        expected.push_back("end of case");
        EXPECT_EQ(receive_texts(rx, expected.size()), expected) << c.label;
    }
    handle.abort();
}

TEST_F(Listeners, UdpFloodIsHeldAtTheChannelsCapacityAndKeepsItsOrder) {
    constexpr std::size_t kCapacity = 64;
    constexpr int kDatagrams = 5000;
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>(kCapacity);
    const auto port = free_port();
    auto handle = start_udp_listener(rt, std::move(tx), port, "127.0.0.1");
    std::this_thread::sleep_for(100ms);  // no handshake tells when UDP is bound
    UdpPeer peer;
    // The number in each datagram is its place in the sending order, which the check below reads
    // back.
    for (int i = 0; i < kDatagrams; ++i)
        peer.send(port, std::to_string(i) + "\n");
    // Nobody reads for a while: the channel never holds more than it may;
    // what does not fit waits in the socket or is dropped by the kernel.
    Strings got = queued_after(rx, 500ms);
    EXPECT_LE(got.size(), kCapacity);
    // How many datagrams survive is not known beforehand, so reading goes on until 300 ms pass
    // without an entry.
    while (true) {
        const auto more = receive_texts(rx, kCapacity, 300ms);
        got.insert(got.end(), more.begin(), more.end());
        if (more.empty())
            break;
    }
    EXPECT_GE(got.size(), kCapacity);
    // Strictly rising numbers allow gaps, where the kernel dropped datagrams, but neither repeats
    // nor changes of order.
    for (std::size_t i = 1; i < got.size(); ++i)
        ASSERT_LT(std::stoi(got[i - 1]), std::stoi(got[i])) << "in the order sent, at " << i;
    // The listener goes on once the tabs catch up.
    peer.send(port, "after\n");
    EXPECT_EQ(receive_texts(rx, 1), Strings{"after"});
    handle.abort();
}

TEST_F(Listeners, RealLoggerPeersOverTcpAndUdp) {
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto port = free_port();
    // One port number serves both listeners, since TCP and UDP have separate port spaces.
    auto handles = server::listeners::start_listeners(rt, std::move(tx), port, port);
    // Connecting first makes sure that the TCP listener is up before logger makes its single
    // attempt.
    ASSERT_TRUE(TcpPeer(port).connected());
    for (const char* mode : {"--tcp", "--udp"}) {
        const std::string marker = std::string("hello from logger ") + mode;
        auto [status, out] = run_command("logger " + std::string(mode) + " -n 127.0.0.1 -P " +
                                         std::to_string(port) + " '" + marker + "' 2>&1");
        ASSERT_EQ(status, 0) << out;
        auto texts = receive_texts(rx, 1);
        ASSERT_EQ(texts.size(), 1u) << mode;
        // Searches for the marker because logger puts a header of its own in front of the message.
        EXPECT_NE(texts[0].find(marker), std::string::npos) << texts[0];
    }
    std::move(handles).stop();
}

// logger sends each line of its input as a datagram of its own, without a
// line feed, in quick succession: each is an entry of its own.
TEST_F(Listeners, LoggerOverUdpSendsABurstOfMessagesAsOneEntryEach) {
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto port = free_port();
    auto handle = start_udp_listener(rt, std::move(tx), port, "127.0.0.1");
    std::this_thread::sleep_for(100ms);  // no handshake tells when UDP is bound
    for (const char* format : {"--rfc3164", "--rfc5424"}) {
        auto [status, out] =
            run_command("printf 'first line\\nsecond line\\nthird line\\n' | logger -d " +
                        std::string(format) + " -n 127.0.0.1 -P " + std::to_string(port) + " 2>&1");
        ASSERT_EQ(status, 0) << out;
        const auto texts = receive_texts(rx, 3);
        ASSERT_EQ(texts.size(), 3u) << format;
        const char* markers[] = {"first line", "second line", "third line"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(texts[i].ends_with(markers[i])) << format << ": " << texts[i];
            // The header opens with "<" at index 0, so the search starts at 1. Another "<" would
            // mean that two messages were joined in one entry.
            EXPECT_EQ(texts[i].find('<', 1), std::string::npos) << format << ": " << texts[i];
        }
        // A fourth entry here would mean that a message was split or that an empty one got
        // through.
        EXPECT_TRUE(receive_texts(rx, 1, 300ms).empty()) << format;
    }
    handle.abort();
}

TEST_F(Listeners, HttpIngestAnswersWithTheStatusesOfEachCase) {
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto port = free_port();
    auto handle = start_http_only(rt, std::move(tx), port, "127.0.0.1");
    ASSERT_TRUE(TcpPeer(port).connected());
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    // Returns the HTTP status as text; the reply body is thrown away. A curl that fails outright
    // is caught by its exit status.
    auto curl = [&](const std::string& args) {
        auto [status, out] =
            run_command("curl -s -o /dev/null -w '%{http_code}' " + args + " 2>&1");
        EXPECT_EQ(status, 0) << out;
        return out;
    };
    // dash has no $'...': bodies go through printf into curl's standard input.
    auto post = [&](const std::string& printf_body, const std::string& path = "/") {
        return run_command("printf '" + printf_body +
                           "' | curl -s -o /dev/null -w '%{http_code}' --data-binary @- " + url +
                           path + " 2>&1")
            .second;
    };
    // The body holds five lines, of which the empty one and the one of blanks yield nothing; the
    // final "c" counts without a line feed.
    EXPECT_EQ(post("a\\r\\nb\\n\\n  \\nc"), "200");
    EXPECT_EQ(receive_texts(rx, 3), (Strings{"a", "b", "c"}));
    EXPECT_EQ(post(""), "200");
    // One bad byte refuses the whole body: the valid "ok" line before it must not be delivered
    // either, which the quiet check below confirms.
    EXPECT_EQ(post("ok\\n\\377"), "400");
    EXPECT_EQ(curl(url + "/"), "405");
    EXPECT_EQ(post("x", "/other"), "404");
    // A header of 9 KiB is more than the server takes, and the request is answered with 431
    // instead of being read as a log line.
    EXPECT_EQ(curl("-H 'X-Filler: " + std::string(std::size_t{9} * 1024, 'f') +
                   "' --data-binary x " + url),
              "431");
    EXPECT_TRUE(stays_quiet(rx, 100ms));  // nothing from the refused requests

    { auto gone = std::move(rx); }
    // The receiver has just been destroyed, so the entry has nowhere to go, and the client must
    // learn that its line was not taken.
    EXPECT_EQ(post("x"), "500");
    handle.abort();
}

TEST_F(Listeners, ATcpReadErrorLosesThePartialLineButNotTheLinesBeforeIt) {
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>();
    const auto port = free_port();
    auto clock = std::make_shared<util::ManualClock>();
    auto handle = start_tcp_listener(rt, std::move(tx), port, "127.0.0.1",
                                     server::listeners::AcceptedOnStop::KeepOpen, clock);
    {
        TcpPeer peer(port);
        ASSERT_TRUE(peer.send("whole\npartial"));
        // Waiting for "whole" ensures that the listener has read before the reset, which may
        // discard bytes still unread in its socket.
        EXPECT_EQ(receive_texts(rx, 1), Strings{"whole"});
        peer.reset();  // the listener's next read fails with a reset
    }
    EXPECT_TRUE(stays_quiet(rx, 300ms));
    // An orderly close hands the partial line on; after a reset it must be gone for good, so even
    // a passed idle time brings nothing.
    clock->advance(2500ms);  // past the idle flush of a connection that lived on
    EXPECT_TRUE(stays_quiet(rx, 300ms));
    handle.abort();
}

TEST_F(Listeners, ATcpResetRightBehindManyReadsCostsOnlyThePartialLine) {
    // The lines of every read a wake-up makes are handed over together. A
    // channel of one makes the listener wait with its first batch while the
    // peer sends three full reads' worth (whole lines and a partial one) and
    // resets, so that its next wake-up reads them all and then the reset.
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>(1);
    const auto port = free_port();
    auto handle = start_tcp_listener(rt, std::move(tx), port, "127.0.0.1");
    constexpr std::size_t kThreeReads = std::size_t{3} * 8192;
    std::string block;
    Strings want{"held 1", "held 2"};
    // Each line is 11 bytes with its line feed: "line " and five digits, padded by adding 100000
    // and dropping the leading 1. The loop stops after 2234 lines, at 24,574 of 24,576 bytes.
    for (int i = 0; block.size() + 11 <= kThreeReads - 2; ++i) {
        const std::string line = "line " + std::to_string(100000 + i).substr(1);
        block += line + "\n";
        want.push_back(line);
    }
    // Fills the last 2 bytes with "pp", the partial line that the reset is to cost.
    block.append(kThreeReads - block.size(), 'p');
    {
        TcpPeer peer(port);
        ASSERT_TRUE(peer.send("held 1\nheld 2\n"));
        // "held 1" takes the single place in the channel, and the listener waits to send "held 2"
        // while the block and the reset arrive behind it.
        std::this_thread::sleep_for(50ms);  // the listener now waits for room
        ASSERT_TRUE(peer.send(block));
        peer.reset();
    }
    std::this_thread::sleep_for(50ms);  // the reset is in the listener's socket
    // 2236 entries are expected: the two held lines and 2234 from the block. Losing the whole
    // batch on the read error would leave just the first two.
    EXPECT_EQ(receive_texts(rx, want.size(), 10000ms), want);
    EXPECT_TRUE(stays_quiet(rx, 300ms));
    handle.abort();
}

TEST_F(Listeners, DatagramsTheSystemDropsAreCountedAndLoggedOnce) {
    tarnwick::testing::CapturedLog log;
    // A channel that nobody reads: the listener waits, its socket's receive
    // buffer fills, and past it the kernel drops datagrams and counts them.
    auto [tx, rx] = runtime::make_channel<server::log_entry::LogEntry>(16);
    // Shared with the listener, which adds to it from a worker thread while the test reads it
    // here; hence the atomic.
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto port = free_port();
    auto handle = start_udp_listener(rt, std::move(tx), port, "127.0.0.1", dropped);
    std::this_thread::sleep_for(100ms);  // no handshake tells when UDP is bound
    UdpPeer peer;
    constexpr std::size_t kSent = 20000;
    const std::string padding(1000, 'p');
    // About 20 MB go out while the channel takes 16 entries, so the socket's buffer has to
    // overflow.
    for (std::size_t i = 0; i < kSent; ++i)
        peer.send(port, std::to_string(i) + " " + padding);
    std::size_t got = 0;
    // Reads until 500 ms pass without an entry, so that the buffer has room again for the datagram
    // sent next.
    for (;;) {
        const auto more = receive_texts(rx, 4096, 500ms);
        got += more.size();
        if (more.empty())
            break;
    }
    // The kernel tells its count with the next datagram it queues.
    peer.send(port, "after the burst");
    EXPECT_EQ(receive_texts(rx, 1), Strings{"after the burst"});
    EXPECT_GT(dropped->load(), 0u);
    // A datagram is either received or dropped, so the two counts together cannot exceed the
    // number sent.
    EXPECT_LE(got + dropped->load(), kSent);
    // Many datagrams were dropped, but the log gets one message about it and not one for each.
    EXPECT_EQ(log.count("the system dropped"), 1u);
    EXPECT_EQ(
        log.count("UDP listener on 127.0.0.1:" + std::to_string(port) + ": receive buffer of"), 1u);
    handle.abort();
}
