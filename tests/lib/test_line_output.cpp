#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "event/joined_payload.hpp"
#include "lib/line_output.hpp"

using namespace tarnwick;
using tarnwick::lib::LineKind;
using tarnwick::lib::LineOutput;

namespace {

struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        ::close(read_end);
        if (write_end >= 0)
            ::close(write_end);
    }
    // Waits until the pipe holds `bytes` unread: the writer is then blocked.
    void wait_filled(int bytes) const {
        for (int i = 0; i < 5000; ++i) {
            int queued = 0;
            ::ioctl(read_end, FIONREAD, &queued);
            if (queued >= bytes)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the writer never filled the pipe";
    }
    std::vector<std::string> read_lines() const {
        std::string all;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(read_end, buf, sizeof buf)) > 0)
            all.append(buf, static_cast<std::size_t>(n));
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t end = all.find('\n', at);
            lines.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    int read_end = -1;
    int write_end = -1;
};

std::string window(const std::string& tab, const std::string& tag, std::size_t size = 0) {
    return R"({"tabId":")" + tab + R"(","window":")" + tag + std::string(size, 'w') + R"("})";
}

}  // namespace

TEST(LineOutput, AWaitingWindowOfATabIsReplacedInPlaceAndNeverDropped) {
    Pipe pipe;
    const int capacity = ::fcntl(pipe.write_end, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    {
        // A backlog far below one window: plain events beyond it are dropped.
        LineOutput out(pipe.write_end, 1024);
        // Held up in the pipe, so that what follows waits in the queue.
        out.write(std::string(static_cast<std::size_t>(capacity) * 2, 'x'), LineKind::Reply);
        pipe.wait_filled(capacity);
        const auto event = [&](const std::string& tab, const std::string& tag) {
            out.write_event(R"({"event":"tab-window-updated","payload":)",
                            event::make_payload(window(tab, tag, 4096)), "}", "w\n" + tab);
        };
        event("a", "a1");
        out.write(R"({"id":1,"ok":true})", LineKind::Reply);
        event("b", "b1");
        event("a", "a2");
        out.write(std::string(2048, 'e'), LineKind::Event);  // over the backlog
        event("a", "a3");
        std::thread closer([&] { out.close(); });
        const int fd = pipe.write_end;
        pipe.write_end = -1;
        // The reader reads to the end once the writer is done with the pipe.
        const auto lines = [&] {
            std::vector<std::string> got;
            std::thread reader([&] { got = pipe.read_lines(); });
            closer.join();
            ::close(fd);
            reader.join();
            return got;
        }();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0].size(), static_cast<std::size_t>(capacity) * 2);
        EXPECT_EQ(lines[1],
                  R"({"event":"tab-window-updated","payload":)" + window("a", "a3", 4096) + "}");
        EXPECT_EQ(lines[2], R"({"id":1,"ok":true})");
        EXPECT_EQ(lines[3],
                  R"({"event":"tab-window-updated","payload":)" + window("b", "b1", 4096) + "}");
        EXPECT_EQ(out.dropped_events(), 1u);
    }
}

// A window kept as parts goes out as exactly the bytes of the same window in
// one string, whatever the sizes of its pieces (none, small ones gathered
// past one write, ones written in place), and replaces a waiting window of
// its tab like any other.
TEST(LineOutput, AWindowKeptAsPartsIsWrittenAsTheSameBytesAndReplacesInPlace) {
    const auto record = [](std::size_t n, std::size_t size) {
        return log_store::LogStore::make_record(
            "log-1-" + std::to_string(n), boost::json::object{{"Plain", std::string(size, 'p')}});
    };
    struct Case {
        const char* label;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {"no entries", {}},
        {"one entry", {10}},
        {"many small entries past one write", std::vector<std::size_t>(3000, 200)},
        {"entries written in place between small ones",
         {5, std::size_t{70} * 1024, 7, std::size_t{300} * 1024, 1}},
    };
    for (const auto& c : cases) {
        std::vector<log_store::LogRef> items;
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            items.push_back(record(i, c.sizes[i]));
        const auto parts = event::JoinedPayload::of_records(
            "a", R"({"tabId":"a","window":{"logs":[)", items, R"(],"total":1}})");
        const std::string head = R"({"event":"tab-window-updated","payload":)";
        Pipe pipe;
        const int capacity = ::fcntl(pipe.write_end, F_GETPIPE_SZ);
        std::vector<std::string> lines;
        {
            LineOutput out(pipe.write_end, 1024);
            out.write(std::string(static_cast<std::size_t>(capacity) * 2, 'x'), LineKind::Reply);
            pipe.wait_filled(capacity);
            // The window in one string waits, and the parts take its place.
            out.write_event(head, event::make_payload(window("a", "old", 4096)), "}", "w\na");
            out.write(R"({"id":1,"ok":true})", LineKind::Reply);
            out.write_event(head, parts, "}", "w\na");
            out.write_event(head, event::make_payload(parts->text()), "}", "w\nb");
            std::thread closer([&] { out.close(); });
            const int fd = pipe.write_end;
            pipe.write_end = -1;
            std::thread reader([&] { lines = pipe.read_lines(); });
            closer.join();
            ::close(fd);
            reader.join();
            EXPECT_EQ(out.dropped_events(), 0u) << c.label;
        }
        ASSERT_EQ(lines.size(), 4u) << c.label;
        EXPECT_EQ(lines[1], head + parts->text() + "}") << c.label;
        EXPECT_EQ(lines[2], R"({"id":1,"ok":true})") << c.label;
        EXPECT_EQ(lines[3], lines[1]) << c.label;
    }
}
