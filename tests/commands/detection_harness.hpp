#pragma once
// The harness with a stand-in model provider on loopback: the public
// providers' addresses point at it, and a tab is fed lines over TCP as a
// log source would feed it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/harness_process.hpp"
#include "support/fake_http_server.hpp"
#include "support/scoped_temp_dir.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::testing {

namespace json = boost::json;

/// The reply's value as the detection events describe it (keys sorted).
inline std::string completed(const json::value& result) {
    return "completed " + tarnwick::json::to_text(result);
}

/// A provider answer in the OpenAI form whose content is `text`.
inline std::string openai_answer(std::string_view text) {
    return json::serialize(json::value{
        {"choices", json::array{json::object{{"message", json::object{{"content", text}}}}}}});
}

class DetectionHarness {
  public:
    explicit DetectionHarness(test_support::FakeHttpServer::Handler provider,
                              std::vector<std::string> extra_env = {})
        : provider_(std::move(provider)) {
        const std::string base = provider_.base_url();
        extra_env.push_back("TARNWICK_OPENAI_BASE_URL=" + base);
        extra_env.push_back("TARNWICK_ANTHROPIC_BASE_URL=" + base);
        extra_env.push_back("TARNWICK_GEMINI_BASE_URL=" + base);
        harness_ = std::make_unique<HarnessProcess>(home_.path() / "home", extra_env,
                                                    home_.path() / "stderr.txt");
    }

    HarnessProcess& h() { return *harness_; }
    test_support::FakeHttpServer& provider() { return provider_; }
    const std::filesystem::path& root() const { return home_.path(); }

    /// A tab fed by a TCP source on a free port; its id.
    std::string tab_with_tcp_source(const std::string& tab_id) {
        h().call("create_tab", {{"tabId", tab_id}});
        port_ = test_support::unused_loopback_port();
        auto added =
            h().call("add_tab_source",
                     {{"tabId", tab_id}, {"sourceType", {{"type", "tcp"}, {"port", port_}}}});
        if (added.at("ok") != true)
            throw std::runtime_error("cannot add a source: " + json::serialize(added));
        return tab_id;
    }

    /// Sends the lines over one TCP connection and waits until the tab holds
    /// them; the detection events their arrival caused ("collecting") are
    /// dropped.
    bool send_lines(const std::string& tab_id, const std::vector<std::string>& lines) {
        std::string data;
        for (const auto& l : lines)
            data += l + "\n";
        bool sent = false;
        for (int attempt = 0; attempt < 100 && !sent; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port_);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(data.size());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(fd);
        }
        if (!sent)
            return false;
        for (int attempt = 0; attempt < 200; ++attempt) {
            auto got = h().call("get_tab_logs", {{"tabId", tab_id}});
            if (got.at("ok") == true && got.at("value").as_array().size() >= held_ + lines.size()) {
                held_ += lines.size();
                detection_events(tab_id);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    /// The detection events of the tab received so far, in order, taken out
    /// of the kept events: "status analyzing", "completed {result}",
    /// "status completed NAME", "status failed ERROR canRetry".
    std::vector<std::string> detection_events(const std::string& tab_id) {
        std::vector<std::string> out;
        auto& events = h().events;
        for (auto it = events.begin(); it != events.end();) {
            const auto& name = it->at("event");
            const auto& payload = it->at("payload");
            const bool ours =
                (name == "auto-detect-status-changed" || name == "auto-detect-completed") &&
                payload.at("tabId") == json::value(tab_id);
            if (!ours) {
                ++it;
                continue;
            }
            if (name == "auto-detect-completed") {
                out.push_back("completed " + tarnwick::json::to_text(payload.at("result")));
            } else {
                const auto& status = payload.at("status").as_object();
                std::string text = "status " + std::string(status.at("type").as_string());
                if (const auto* n = status.if_contains("processorName"))
                    text += " " + std::string(n->as_string());
                if (const auto* e = status.if_contains("error"))
                    text += " " + std::string(e->as_string()) +
                            (status.at("canRetry").as_bool() ? " (can retry)" : "");
                out.push_back(text);
            }
            it = events.erase(it);
        }
        return out;
    }

  private:
    ScopedTempDir home_;
    test_support::FakeHttpServer provider_;
    std::unique_ptr<HarnessProcess> harness_;
    std::uint16_t port_ = 0;
    std::size_t held_ = 0;
};

}  // namespace tarnwick::testing
