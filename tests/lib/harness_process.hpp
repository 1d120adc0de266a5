#pragma once
// The built harness as a child process with its own XDG directories, for
// tests that drive the backend as a client would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_temp_dir.hpp"

extern char** environ;

namespace tarnwick::testing {

class HarnessProcess {
  public:
    /// Starts the harness with XDG_DATA_HOME, XDG_CONFIG_HOME and
    /// XDG_CACHE_HOME under `home`, and `extra_env` ("NAME=value") besides;
    /// its standard error goes to `stderr_file` when one is given. With a
    /// `launcher`, that program (found on the PATH) is started with its
    /// arguments and the harness's path after them, to exec the harness
    /// itself, in the same process.
    explicit HarnessProcess(const std::filesystem::path& home,
                            const std::vector<std::string>& extra_env = {},
                            const std::optional<std::filesystem::path>& stderr_file = {},
                            const std::vector<std::string>& launcher = {}) {
        const std::string binary = TARNWICK_BINARY_DIR "/src/tarnwick-harness";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view kv(*e);
            if (kv.starts_with("XDG_DATA_HOME=") || kv.starts_with("XDG_CONFIG_HOME=") ||
                kv.starts_with("XDG_CACHE_HOME=") || kv.starts_with("HOME="))
                continue;
            const auto named_again = [&](const std::string& extra) {
                return kv.substr(0, kv.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
            };
            if (std::any_of(extra_env.begin(), extra_env.end(), named_again))
                continue;
            env.emplace_back(kv);
        }
        env.push_back("HOME=" + home.string());
        env.push_back("XDG_DATA_HOME=" + (home / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        for (const auto& kv : extra_env)
            env.push_back(kv);
        std::vector<char*> envp;
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string error_path = stderr_file ? stderr_file->string() : std::string();
        if (stderr_file)
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args = launcher;
        args.push_back(binary);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, args.front().c_str(), &actions, nullptr, argv.data(),
                         envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_child_ = in[1];
        from_child_ = out[0];
    }

    ~HarnessProcess() {
        close_input();
        if (pid_ > 0) {
            if (!exited_) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
            }
        }
        if (from_child_ >= 0)
            ::close(from_child_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    /// The end of the pipe the child writes its output into.
    int output_fd() const { return from_child_; }

    void send(std::string_view line) {
        std::string data(line);
        data.push_back('\n');
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(to_child_, data.data() + done, data.size() - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    void close_input() {
        if (to_child_ >= 0)
            ::close(to_child_);
        to_child_ = -1;
    }

    /// The next output line, or none when the child stays silent that long or
    /// has closed its output.
    std::optional<std::string> read_line(
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Only what arrived since the last look is searched: a reply of
        // megabytes comes in many reads, and searching it whole after each
        // one takes minutes under the thread sanitizer.
        std::size_t searched = 0;
        std::vector<char> chunk(1 << 16);
        for (;;) {
            if (auto nl = buffer_.find('\n', searched); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            searched = buffer_.size();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{from_child_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            const ssize_t n = ::read(from_child_, chunk.data(), chunk.size());
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk.data(), static_cast<std::size_t>(n));
        }
    }

    /// The next line parsed; null when there is none.
    boost::json::value read_json() {
        auto line = read_line();
        if (!line)
            return nullptr;
        return parse(*line);
    }

    /// Replies may nest as deep as the backend reads (128), deeper than the parser's default.
    static boost::json::value parse(std::string_view text) {
        boost::json::parse_options options;
        options.max_depth = 1024;
        return boost::json::parse(text, {}, options);
    }

    /// The next line that is no event; events met on the way are kept.
    boost::json::value read_reply() {
        for (;;) {
            auto v = read_json();
            if (!v.is_object() || !v.get_object().contains("event"))
                return v;
            events.push_back(std::move(v));
        }
    }

    /// Sends a request and waits for its reply (matched by "id").
    boost::json::value call(std::string_view cmd, boost::json::value args = boost::json::object()) {
        const std::int64_t id = ++last_id_;
        boost::json::object request{{"cmd", cmd}, {"args", std::move(args)}, {"id", id}};
        send(boost::json::serialize(request));
        for (;;) {
            auto reply = read_reply();
            if (!reply.is_object())
                return reply;
            if (const auto* got = reply.get_object().if_contains("id"); got && *got == id)
                return reply;
        }
    }

    /// Sends a request and waits for its reply, discarding the events met on
    /// the way unread: for calls during which the backend sends more (or
    /// larger) events than are worth parsing. Null when no reply comes
    /// within `timeout`.
    boost::json::value call_discarding_events(std::string_view cmd, boost::json::value args,
                                              std::chrono::milliseconds timeout) {
        const std::int64_t id = ++last_id_;
        boost::json::object request{{"cmd", cmd}, {"args", std::move(args)}, {"id", id}};
        send(boost::json::serialize(request));
        const std::string head = "{\"id\":" + std::to_string(id) + ",";
        std::string line;       // the current line, while it may be the reply
        bool skipping = false;  // the current line is no reply
        std::optional<std::string> reply;
        // Looks through `data`; true once the reply is complete.
        const auto scan = [&](std::string_view data) {
            while (!data.empty()) {
                const auto nl = data.find('\n');
                if (!skipping) {
                    line.append(data.substr(0, nl));
                    if (line.size() >= head.size() && !line.starts_with(head)) {
                        skipping = true;
                        line.clear();
                    }
                }
                if (nl == std::string_view::npos)
                    return false;
                if (!skipping && line.starts_with(head)) {
                    buffer_.assign(data.substr(nl + 1));
                    reply = std::move(line);
                    return true;
                }
                line.clear();
                skipping = false;
                data.remove_prefix(nl + 1);
            }
            return false;
        };
        const std::string kept = std::exchange(buffer_, {});
        if (scan(kept))
            return parse(*reply);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<char> chunk(1 << 16);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return nullptr;
            pollfd p{from_child_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            const ssize_t n = ::read(from_child_, chunk.data(), chunk.size());
            if (n <= 0)
                return nullptr;
            if (scan(std::string_view(chunk.data(), static_cast<std::size_t>(n))))
                return parse(*reply);
        }
    }

    /// Waits for an event that `match` accepts, looking at those kept first.
    template <class Match>
    std::optional<boost::json::value> wait_event(
        Match&& match, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto it = events.begin(); it != events.end(); ++it) {
                if (match(*it)) {
                    auto v = std::move(*it);
                    events.erase(it);
                    return v;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            auto line = read_line(left);
            if (!line)
                return std::nullopt;
            auto v = parse(*line);
            if (v.is_object() && v.get_object().contains("event"))
                events.push_back(std::move(v));
        }
    }

    std::vector<boost::json::value> events;

    /// Waits for the child to end; its exit status, or -1.
    int wait() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_)
            return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    bool exited_ = false;
    std::string buffer_;
    std::int64_t last_id_ = 0;
};

/// A fixture whose tests each run the harness in a scratch home of their own,
/// `home_`, removed with everything in it after the test.
class HarnessHomeTest : public ::testing::Test {
  protected:
    ScopedTempDir scratch_;
    const std::filesystem::path& home_ = scratch_.path();
};

}  // namespace tarnwick::testing
