/*
 * Starts the harness as a child process and drives it with commands, checking how log sources,
 * global listeners, file imports and log piping are started, shared, refused and stopped. Each
 * test builds a HarnessProcess on the fixture's home_, compares the direct reply, and then looks
 * for later effects: events matched by the predicates from source_changed and window_with, or the
 * contents of files on disk. The surroundings are real, with loopback ports, a FIFO, mounts and
 * the logger program, so steps that finish in the background are polled or waited for before the
 * next one relies on them.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "lib/harness_process.hpp"
#include "server/ingest_support.hpp"

namespace tarnwick::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace json = boost::json;
using tarnwick::testing::HarnessProcess;

// A loopback socket bound (and, for TCP, listening) on a kernel-chosen port.
class BoundSocket {
  public:
    // Failure shows only in port(): if the socket or the bind fails, the constructor returns early
    // and port_ stays 0, which is why tests assert that the port is not 0.
    explicit BoundSocket(int type) : fd_(::socket(AF_INET, type, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // sin_port is left at 0 by the value initialisation, and binding to port 0 is what asks
        // the kernel to choose.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return;
        // A datagram socket has no listen step; the bind alone occupies a UDP port.
        if (type == SOCK_STREAM)
            ::listen(fd_, 1);
        // The port asked for was 0, so the one really bound has to be read back from the socket.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~BoundSocket() { close(); }
    // Resetting fd_ makes a second call do nothing, so an explicit close followed by the
    // destructor cannot close a descriptor number that has been reused meanwhile.
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

// Works on its own copy and leaves the caller's reply intact. With the id gone the rest is
// compared as a whole object, so an unexpected extra key fails a test too.
json::value without_id(json::value v) {
    v.as_object().erase("id");
    return v;
}

class HarnessSources : public tarnwick::testing::HarnessHomeTest {};

// The tab is captured by copy because the predicate outlives this call. The payload of this event
// is the bare tab id, not an object.
auto source_changed(std::string tab) {
    return [tab](const json::value& e) {
        return e.at("event") == "source-changed" && e.at("payload") == json::value(tab);
    };
}

// Searches the serialised form of each log, so the text may sit in any field. It must read the
// same after JSON escaping: a text with a quote or a backslash would not be found.
auto window_with(std::string tab, std::string text) {
    return [tab, text](const json::value& e) {
        // The event name is tested first because other events have payloads of another shape: the
        // string payload of source-changed has no "tabId" to look up.
        if (e.at("event") != "tab-window-updated" ||
            e.at("payload").at("tabId") != json::value(tab))
            return false;
        for (const auto& log : e.at("payload").at("window").at("logs").as_array())
            if (json::serialize(log).find(text) != std::string::npos)
                return true;
        return false;
    };
}

// Follows one source through its whole life: the subscriber count goes from 1 to 2 under one id,
// removal from t1 leaves t2 as the last subscriber, and closing t2 ends the source.
TEST_F(HarnessSources, TwoTabsShareOneTcpSourceFedByLogger) {
    HarnessProcess h(home_);
    // A port that was free a moment ago; the source binds it itself.
    int port = 0;
    {
        // The probe lives only in this block, so its port is released before the harness is asked
        // to bind it.
        BoundSocket probe(SOCK_STREAM);
        port = probe.port();
    }
    ASSERT_NE(port, 0);
    h.call("create_tab", {{"tabId", "t1"}});
    h.call("create_tab", {{"tabId", "t2"}});
    const json::value tcp = {{"type", "tcp"}, {"port", port}};

    auto first = h.call("add_tab_source", {{"tabId", "t1"}, {"sourceType", tcp}});
    ASSERT_EQ(first.at("ok"), true) << first;
    EXPECT_EQ(first.at("value").at("subscriber_count"), 1);
    EXPECT_EQ(first.at("value").at("type"), "tcp");
    EXPECT_EQ(first.at("value").at("bind_address"), "127.0.0.1");
    ASSERT_TRUE(h.wait_event(source_changed("t1")));

    auto second = h.call("add_tab_source", {{"tabId", "t2"}, {"sourceType", tcp}});
    ASSERT_EQ(second.at("ok"), true) << second;
    // The same id with a count of 2 shows that t2 joined the running source; a second listener
    // could not have bound the same port.
    EXPECT_EQ(second.at("value").at("id"), first.at("value").at("id"));
    EXPECT_EQ(second.at("value").at("subscriber_count"), 2);
    ASSERT_TRUE(h.wait_event(source_changed("t2")));

    // The listener binds inside its task: retry the send until it is up.
    const std::string command =
        "logger --tcp -n 127.0.0.1 -P " + std::to_string(port) + " 'hello from logger' 2>/dev/null";
    bool sent = false;
    // At most 50 tries with 100 ms between them, so about five seconds of waiting. The loop ends
    // at the first send that exits with 0.
    for (int i = 0; i < 50 && !sent; ++i) {
        sent = std::system(command.c_str()) == 0;
        if (!sent)
            ::usleep(100 * 1000);
    }
    ASSERT_TRUE(sent);
    EXPECT_TRUE(h.wait_event(window_with("t1", "hello from logger")));
    EXPECT_TRUE(h.wait_event(window_with("t2", "hello from logger")));

    auto listed = h.call("list_tab_sources", {{"tabId", "t1"}});
    ASSERT_EQ(listed.at("value").as_array().size(), 1u) << listed;
    auto all = h.call("get_all_tab_sources");
    ASSERT_EQ(all.at("value").as_array().size(), 2u) << all;
    EXPECT_EQ(all.at("value").at(0).at("id"), "t1");
    EXPECT_EQ(all.at("value").at(0).at("stats").at("source_count"), 1);

    // t2 still subscribes at this point, so only the list of t1 becomes empty.
    EXPECT_EQ(without_id(h.call("remove_tab_source", {{"tabId", "t1"}, {"sourceType", tcp}})),
              json::parse(R"({"ok":true,"value":null})"));
    EXPECT_TRUE(h.wait_event(source_changed("t1")));
    EXPECT_EQ(h.call("list_tab_sources", {{"tabId", "t1"}}).at("value"), json::array{});
    // Closing the last subscriber stops the source and frees the port.
    EXPECT_EQ(without_id(h.call("close_tab", {{"tabId", "t2"}})),
              json::parse(R"({"ok":true,"value":null})"));
    // Success here means the port could be bound again, and the different id means a new source
    // was made and the old one was not revived.
    auto again = h.call("add_tab_source", {{"tabId", "t1"}, {"sourceType", tcp}});
    ASSERT_EQ(again.at("ok"), true) << again;
    EXPECT_NE(again.at("value").at("id"), first.at("value").at("id"));
}

TEST_F(HarnessSources, SourcesThatCannotStartAreRefused) {
    HarnessProcess h(home_);
    h.call("create_tab", {{"tabId", "t1"}});
    // Stays in scope to the end of the test, which keeps the port occupied for the refusal below.
    BoundSocket taken(SOCK_STREAM);
    ASSERT_NE(taken.port(), 0);
    EXPECT_EQ(without_id(h.call(
                  "add_tab_source",
                  {{"tabId", "t1"}, {"sourceType", {{"type", "tcp"}, {"port", taken.port()}}}})),
              (json::value{
                  {"ok", false},
                  {"error", "TCP port " + std::to_string(taken.port()) + " is already in use"}}));
    const auto missing = (home_ / "missing.log").string();
    EXPECT_EQ(
        without_id(h.call(
            "add_tab_source",
            {{"tabId", "t1"},
             {"sourceType", {{"type", "file"}, {"path", missing}, {"load_existing", true}}}})),
        (json::value{{"ok", false}, {"error", "File does not exist: " + missing}}));
    // The expected error names the missing tab and says nothing about the port, so the tab is what
    // decides the reply.
    EXPECT_EQ(
        without_id(h.call("add_tab_source",
                          {{"tabId", "nope"}, {"sourceType", {{"type", "udp"}, {"port", 1}}}})),
        json::parse(R"({"ok":false,"error":"Tab nope not found"})"));
    // Only the start of the message is compared; the wording after the command name is left open.
    auto bad = h.call("add_tab_source", {{"tabId", "t1"}, {"sourceType", {{"type", "ftp"}}}});
    EXPECT_EQ(bad.at("ok"), false);
    EXPECT_TRUE(std::string(bad.at("error").as_string())
                    .starts_with("invalid args `sourceType` for command `add_tab_source`: "))
        << bad;
    // Removing a source the tab never had still tells the front end.
    EXPECT_EQ(without_id(h.call(
                  "remove_tab_source",
                  {{"tabId", "t1"}, {"sourceType", {{"type", "tcp"}, {"port", taken.port()}}}})),
              json::parse(R"({"ok":true,"value":null})"));
    EXPECT_TRUE(h.wait_event(source_changed("t1")));
}

// Six rounds over three paths with two commands each make 36 refusals, every one of which must
// come back promptly.
TEST_F(HarnessSources, SpecialFilesAreRefusedAtOnceAsSourcesAndImports) {
    HarnessProcess h(home_);
    h.call("create_tab", {{"tabId", "t1"}});
    const std::string fifo = (home_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each would misbehave if read like a log: opening a FIFO for reading blocks until a writer
    // comes, /dev/zero never ends, and the last is a directory.
    const std::string paths[] = {fifo, "/dev/zero", home_.string()};
    // More of them than the runtime has workers: none may hold one.
    for (int round = 0; round < 6; ++round) {
        for (const auto& path : paths) {
            // Taken before both commands, so the one-second limit below covers the pair.
            const auto start = std::chrono::steady_clock::now();
            // Even rounds ask for the existing content and odd rounds do not, so the refusal is
            // shown not to depend on that option.
            const json::value file = {
                {"type", "file"}, {"path", path}, {"load_existing", round % 2 == 0}};
            EXPECT_EQ(without_id(h.call("add_tab_source", {{"tabId", "t1"}, {"sourceType", file}})),
                      (json::value{{"ok", false}, {"error", path + " is not a regular file"}}));
            EXPECT_EQ(
                without_id(h.call("import_file_content", {{"tabId", "t1"}, {"path", path}})),
                (json::value{{"ok", false},
                             {"error", "Failed to read file '" + path + "': not a regular file"}}));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
        }
    }
    // Asynchronous commands still answer, and a regular file still imports.
    const auto text = home_ / "lines.log";
    {
        // The block closes the stream, which flushes the text to disk before the import reads it.
        std::ofstream out(text);
        out << "one\ntwo\n";
    }
    // The value is the number of lines imported: "one" and "two" give 2, and the final newline
    // does not add an empty third.
    EXPECT_EQ(without_id(h.call("import_file_content", {{"tabId", "t1"}, {"path", text.string()}})),
              json::parse(R"({"ok":true,"value":2})"));
    EXPECT_TRUE(h.wait_event(window_with("t1", "two")));
}

TEST_F(HarnessSources, AnImportedLineLongerThanTheLargestLineArrivesInPiecesOfIt) {
    HarnessProcess h(home_);
    h.call("create_tab", {{"tabId", "t1"}});
    const auto text = home_ / "long.log";
    // 1,048,576 bytes. The expected count below depends on this being the same limit that the
    // importer uses.
    constexpr std::size_t kCap = std::size_t{1} << 20;
    {
        std::ofstream out(text, std::ios::binary);
        out << std::string(2 * kCap + 5, 'z') << "\nlast\n";
    }
    // The long line has 2 * 1,048,576 + 5 bytes and is cut into two full pieces and one of 5
    // bytes; with "last" that makes 4.
    EXPECT_EQ(without_id(h.call("import_file_content", {{"tabId", "t1"}, {"path", text.string()}})),
              json::parse(R"({"ok":true,"value":4})"));
    // Seeing "last" shows that the import goes on with the next line after cutting the long one.
    EXPECT_TRUE(h.wait_event(window_with("t1", "last")));
}

TEST_F(HarnessSources, GlobalListenersFillTheGlobalStore) {
    HarnessProcess h(home_);
    int tcp = 0, udp = 0;
    {
        // Both sockets are open at once and closed together at the end of the block, before the
        // harness checks or binds either port.
        BoundSocket a(SOCK_STREAM), b(SOCK_DGRAM);
        tcp = a.port();
        udp = b.port();
    }
    EXPECT_EQ(without_id(h.call("check_port_available", {{"port", tcp}, {"protocol", "tcp"}})),
              json::parse(R"({"ok":true,"value":true})"));
    // The address is read: one that is no address is never free.
    EXPECT_EQ(
        without_id(h.call("check_port_available",
                          {{"port", tcp}, {"protocol", "tcp"}, {"bindAddress", "no address"}})),
        json::parse(R"({"ok":true,"value":false})"));
    // From here the harness itself holds the TCP port, which is why the same availability check
    // gives true above and false further down.
    EXPECT_EQ(without_id(h.call("restart_listeners", {{"tcpPort", tcp}, {"udpPort", udp}})),
              json::parse(R"({"ok":true,"value":null})"));
    const std::string command =
        "logger --tcp -n 127.0.0.1 -P " + std::to_string(tcp) + " 'global line' 2>/dev/null";
    bool seen = false;
    // The exit status of logger is ignored because only the content of the store counts. A line
    // may be sent more than once, so the search asks for its presence and not for a number.
    for (int i = 0; i < 50 && !seen; ++i) {
        (void)std::system(command.c_str());
        ::usleep(100 * 1000);
        auto logs = h.call("get_logs");
        seen = json::serialize(logs).find("global line") != std::string::npos;
    }
    EXPECT_TRUE(seen);
    // The address comes under "bindAddress", as the sources editor sends it.
    EXPECT_EQ(
        without_id(h.call("check_port_available",
                          {{"port", tcp}, {"protocol", "tcp"}, {"bindAddress", "127.0.0.1"}})),
        json::parse(R"({"ok":true,"value":false})"));
    EXPECT_EQ(h.call("sync_logs").at("value"), h.call("get_logs").at("value"));
    EXPECT_EQ(without_id(h.call("clear_logs")), json::parse(R"({"ok":true,"value":null})"));
    // A null tabId marks the event as belonging to the global store and not to a tab.
    EXPECT_TRUE(h.wait_event([](const json::value& e) {
        return e.at("event") == "fields-aggregated" && e.at("payload").at("tabId").is_null();
    }));
    EXPECT_EQ(h.call("get_logs").at("value"), json::array{});
}

// The piped lines of a file, without their time stamps.
std::vector<std::string> piped_texts(const fs::path& file) {
    std::vector<std::string> out;
    // A file that does not exist yet gives an empty list, so callers can poll this while the
    // writer has still to create it.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // For "[stamp] one" this finds the end of the stamp, and skipping the two characters
        // leaves "one". A line without a stamp is kept with a "?" in front, so that it fails the
        // comparison instead of passing unnoticed.
        const auto end = line.find("] ");
        out.push_back(line.starts_with("[") && end != std::string::npos ? line.substr(end + 2)
                                                                        : "?" + line);
    }
    return out;
}

using Texts = std::vector<std::string>;

TEST_F(HarnessSources, APipedTabFollowsRotationStopsWhenDisabledAndWritesOutAtExit) {
    // Held by pointer so that this harness can be ended and destroyed before another one starts on
    // the same home_.
    auto h = std::make_unique<HarnessProcess>(home_);
    const auto port = test::free_port();
    h->call("create_tab", {{"tabId", "t1"}});
    const json::value tcp = {{"type", "tcp"}, {"port", port}};
    ASSERT_EQ(h->call("add_tab_source", {{"tabId", "t1"}, {"sourceType", tcp}}).at("ok"), true);
    const auto file = home_ / "pipe.log";
    EXPECT_EQ(without_id(h->call("set_tab_pipe_logs",
                                 {{"tabId", "t1"}, {"enabled", true}, {"path", file.string()}})),
              json::parse(R"({"ok":true,"value":null})"));

    // One connection serves the whole test, so rotation, disabling and enabling again all happen
    // while the source keeps running.
    test::TcpPeer peer(port);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send("one\ntwo\nthree\n"));
    // Written out by the writer's own timer: no further line and no exit needed.
    EXPECT_TRUE(test::eventually([&] { return piped_texts(file).size() == 3; }, 10s));
    EXPECT_EQ(piped_texts(file), (Texts{"one", "two", "three"}));

    // Rotated away: what follows goes to a new file at the path.
    const auto rotated = home_ / "pipe.log.1";
    // A rename does not affect an open handle: a writer that merely kept its file open would go on
    // filling pipe.log.1. Checking both files afterwards rules that out.
    fs::rename(file, rotated);
    ASSERT_TRUE(peer.send("four\nfive\n"));
    EXPECT_TRUE(test::eventually([&] { return piped_texts(file).size() == 2; }, 10s));
    EXPECT_EQ(piped_texts(file), (Texts{"four", "five"}));
    EXPECT_EQ(piped_texts(rotated), (Texts{"one", "two", "three"}));

    // Disabled: the tab still receives, the file gets nothing more.
    EXPECT_EQ(without_id(h->call("set_tab_pipe_logs", {{"tabId", "t1"}, {"enabled", false}})),
              json::parse(R"({"ok":true,"value":null})"));
    ASSERT_TRUE(peer.send("six\n"));
    // The window event proves that "six" was received, which gives the unchanged file below its
    // meaning.
    ASSERT_TRUE(h->wait_event(window_with("t1", "six")));
    EXPECT_EQ(piped_texts(file), (Texts{"four", "five"}));

    // Enabled again and the harness ended at once: the last line is not lost.
    const auto second = home_ / "second.log";
    ASSERT_EQ(h->call("set_tab_pipe_logs",
                      {{"tabId", "t1"}, {"enabled", true}, {"path", second.string()}})
                  .at("ok"),
              true);
    ASSERT_TRUE(peer.send("seven\n"));
    ASSERT_TRUE(h->wait_event(window_with("t1", "seven")));
    // The file is read only after the process has exited with 0, so "seven" must have been written
    // by then, either by the timer or on the way out.
    h->close_input();
    EXPECT_EQ(h->wait(), 0);
    h.reset();
    EXPECT_EQ(piped_texts(second), (Texts{"seven"}));

    HarnessProcess fresh(home_);
    fresh.call("create_tab", {{"tabId", "t1"}});
    EXPECT_EQ(without_id(fresh.call("set_tab_pipe_logs",
                                    {{"tabId", "nope"}, {"enabled", true}, {"path", "x"}})),
              json::parse(R"({"ok":false,"error":"Tab nope not found"})"));
    // The directory "missing" is never made, so the open fails, and that failure arrives in the
    // reply to the command.
    EXPECT_EQ(without_id(fresh.call("set_tab_pipe_logs",
                                    {{"tabId", "t1"},
                                     {"enabled", true},
                                     {"path", (home_ / "missing" / "x.log").string()}})),
              (json::value{
                  {"ok", false},
                  {"error", "Failed to open log file: No such file or directory (os error 2)"}}));
}

TEST_F(HarnessSources, APathHoldingANulByteIsRefusedByEveryCommandThatTakesOne) {
    HarnessProcess h(home_);
    h.call("create_tab", {{"tabId", "t1"}});
    // The system would read this path only up to the NUL: "…/cut".
    const fs::path cut = home_ / "cut";
    {
        // The file at the shortened path really exists and can be read, so a command that went on
        // with that path would not be stopped by a missing file.
        std::ofstream out(cut);
        out << "AB x\n";
    }
    // The NUL is added as a string of length 1, because appending the literal "\0" would add
    // nothing: it ends at its first character.
    const std::string path = cut.string() + std::string(1, '\0') + "/rest";
    // Fetches the id of the first listed entry, so each list must hold at least one. The export
    // commands get real ids, which leaves the path as the reason for a refusal.
    const auto first_id = [&](std::string_view command) {
        return json::value(h.call(command).at("value").as_array().at(0).at("id"));
    };
    const json::value processor = first_id("list_processors");
    const json::value pipeline = first_id("list_pipelines");
    const json::value pack = first_id("list_grok_pattern_packs");
    struct Case {
        const char* command;
        json::value args;
    };
    const Case cases[] = {
        {"set_tab_pipe_logs", {{"tabId", "t1"}, {"enabled", true}, {"path", path}}},
        {"configure_log_piping", {{"enabled", true}, {"path", path}}},
        {"import_file_content", {{"tabId", "t1"}, {"path", path}}},
        {"add_tab_source", {{"tabId", "t1"}, {"sourceType", {{"type", "file"}, {"path", path}}}}},
        {"restart_listeners", {{"tcpPort", 0}, {"udpPort", 0}, {"logFilePath", path}}},
        {"import_grok_file", {{"filePath", path}}},
        {"export_grok_pack_to_file", {{"id", pack}, {"filePath", path}}},
        {"cmd_read_import_file", {{"filePath", path}}},
        {"cmd_export_processor_to_file", {{"id", processor}, {"filePath", path}}},
        {"cmd_export_pipeline_to_file", {{"id", pipeline}, {"filePath", path}}},
        {"cmd_export_pattern_pack_to_file", {{"id", pack}, {"filePath", path}}},
        {"export_profile", {{"path", path}, {"content", "{}"}}},
        {"import_profile", {{"path", path}}},
        {"open_path", {{"path", path}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(without_id(h.call(c.command, c.args)),
                  json::parse(R"({"ok":false,"error":"Invalid path"})"))
            << c.command;
        // Nothing was written over the file the cut path would name.
        std::ifstream in(cut);
        // The file is read afresh after each command, so a failure names the command that changed
        // it.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "AB x\n") << c.command;
    }
}

// Whether a mount namespace of its own with a tmpfs in it can be had here.
bool can_mount_tmpfs(const fs::path& dir) {
    // The mount lives in the namespace of this short-lived shell and vanishes with it, so the
    // probe leaves nothing mounted.
    const std::string probe = "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs \"" +
                              dir.string() + "\"' >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// An empty text is found in every line, so passing "" counts all lines of the file. A file that
// cannot be opened counts as 0.
std::size_t lines_holding(const fs::path& file, std::string_view text) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

TEST_F(HarnessSources, APipeFileOnAFullFileSystemCostsTheLogALineAndResumesWithSpace) {
    const fs::path small = home_ / "small";
    fs::create_directories(small);
    const bool tmpfs = can_mount_tmpfs(small);
    // A 256 KiB file system of the harness's own, in its own mount namespace,
    // nearly filled before it starts; /dev/full where no mount can be had.
    std::vector<std::string> launcher;
    if (tmpfs) {
        // The filler takes 180,000 of 262,144 bytes and leaves roughly 82,000. The shell then
        // replaces itself with "$0", the first argument after the script, so the launcher relies
        // on the harness command being appended there. Because of exec the process id stays the
        // same, which the /proc path below needs.
        launcher = {"unshare", "-m", "sh", "-c",
                    "mount -t tmpfs -o size=256k tmpfs '" + small.string() +
                        "' && head -c 180000 /dev/zero > '" + (small / "filler").string() +
                        "' && exec \"$0\""};
    }
    const fs::path log = home_ / "harness.log";
    HarnessProcess h(home_, {}, log, launcher);
    ASSERT_TRUE(h.started());
    // Seen from here through the harness's own root.
    const fs::path inside = "/proc/" + std::to_string(h.pid()) + "/root" + small.string();
    // This is the path as the harness sees it. The test has to go through inside, since the mount
    // is not visible in its own namespace.
    const std::string pipe = tmpfs ? (small / "pipe.log").string() : std::string("/dev/full");
    const auto port = test::free_port();
    h.call("create_tab", {{"tabId", "t1"}});
    ASSERT_EQ(h.call("add_tab_source",
                     {{"tabId", "t1"}, {"sourceType", {{"type", "tcp"}, {"port", port}}}})
                  .at("ok"),
              true);
    ASSERT_EQ(
        h.call("set_tab_pipe_logs", {{"tabId", "t1"}, {"enabled", true}, {"path", pipe}}).at("ok"),
        true);

    test::TcpPeer peer(port);
    ASSERT_TRUE(peer.connected());
    std::string burst;
    // The lines are 98 to 101 bytes long, about 302,000 bytes in all even without stamps, far more
    // than the space left.
    for (int i = 0; i < 3000; ++i)
        burst += "line " + std::to_string(i) + " " + std::string(90, 'x') + "\n";
    ASSERT_TRUE(peer.send(burst));
    // The last line still reaches the tab, so refused writes to the pipe file do not hold up the
    // tab itself.
    ASSERT_TRUE(h.wait_event(window_with("t1", "line 2999 ")));

    // Thousands of lines refused, one line in the program's log, and the
    // tab's settings say why.
    const auto stats = h.call("get_tab_stats", {{"tabId", "t1"}});
    const json::value& failure = stats.at("value").at("pipe_error");
    ASSERT_TRUE(failure.is_object()) << stats;
    EXPECT_NE(std::string(failure.at("message").as_string()).find("No space left on device"),
              std::string::npos)
        << failure;
    EXPECT_GT(failure.at("failed_writes").to_number<std::uint64_t>(), 100u) << failure;
    EXPECT_EQ(lines_holding(log, "Failed to pipe log for tab t1"), 1u);
    // With an empty text this is the length of the whole log, so the refusals may not show up
    // there under some other wording either.
    EXPECT_LT(lines_holding(log, ""), 40u);
    if (!tmpfs) {
        std::cerr << "No tmpfs can be mounted here: piping into /dev/full, which never takes "
                     "data again; the writer's own tests cover resuming.\n";
        return;
    }

    // Space returns: the next lines reach the file, and the failure is gone.
    fs::remove(inside / "filler");
    ASSERT_TRUE(peer.send("after space returned\n"));
    EXPECT_TRUE(test::eventually(
        [&] { return lines_holding(inside / "pipe.log", "] after space returned") == 1; }, 10s));
    // Polled because the error is cleared by a later successful write and not by the deletion
    // itself.
    EXPECT_TRUE(test::eventually(
        [&] {
            return h.call("get_tab_stats", {{"tabId", "t1"}})
                .at("value")
                .at("pipe_error")
                .is_null();
        },
        10s));
    // The failure and the recovery each log one line with the same beginning, so the longer text
    // is found once and the shorter one twice.
    EXPECT_EQ(lines_holding(log, "Failed to pipe log for tab t1: writing again after"), 1u);
    EXPECT_EQ(lines_holding(log, "Failed to pipe log for tab t1"), 2u);
}

}  // namespace
}  // namespace tarnwick::lib
