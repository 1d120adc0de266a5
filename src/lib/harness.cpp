#include "lib/harness.hpp"

#include <boost/json/parse.hpp>
#include <condition_variable>
#include <cstddef>
#include <iostream>
#include <mutex>
#include <thread>

#include "lib/command_dispatcher.hpp"
#include "lib/command_services.hpp"
#include "lib/worker_pool.hpp"
#include "log_store.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::lib {

namespace {

// The label of the one, imaginary, window of the harness.
constexpr std::string_view kWindowLabel = "main";
constexpr std::uint64_t kGlobalStoreLimit = 5000;

class PendingCount {
  public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void done() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0)
            idle_.notify_all();
    }
    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
};

struct Request {
    std::string cmd;
    boost::json::value args;
    std::string id_json;
};

Result<Request, std::string> read_request(std::string_view line) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(line, ec);
    if (ec)
        return Err{"invalid request: " + ec.message()};
    if (!v.is_object())
        return Err{std::string("invalid request: expected a JSON object")};
    auto& obj = v.get_object();
    Request req;
    if (auto* id = obj.if_contains("id"))
        req.id_json = json::to_text(*id);
    auto* cmd = obj.if_contains("cmd");
    if (!cmd || !cmd->is_string())
        return Err{std::string("invalid request: \"cmd\" must be a string")};
    req.cmd = std::string(cmd->get_string());
    if (auto* args = obj.if_contains("args"))
        req.args = std::move(*args);
    else
        req.args = boost::json::object();
    return req;
}

}  // namespace

void LineEventSink::emit(std::string_view name, event::Payload payload_json) {
    std::string line;
    json::Writer w(line);
    w.begin_object();
    w.key("event");
    w.string(name);
    w.key("payload");
    if (payload_json && !payload_json->empty())
        w.raw(*payload_json);
    else
        w.null();
    w.end_object();
    out_.write(std::move(line), LineKind::Event);
}

std::string reply_line(std::string_view id_json, const CommandResult& result) {
    std::string line;
    json::Writer w(line);
    w.begin_object();
    if (!id_json.empty()) {
        w.key("id");
        w.raw(id_json);
    }
    w.key("ok");
    w.boolean(result.has_value());
    if (result) {
        w.key("value");
        w.value(*result);
    } else {
        w.key("error");
        w.string(result.error());
    }
    w.end_object();
    return line;
}

int run_harness(std::istream& in, int out_fd) {
    LineOutput out(out_fd);
    LineEventSink events(out);
    PendingCount pending;
    int status = 0;
    {
        WorkerPool runner(std::max(2u, std::thread::hardware_concurrency()));
        CommandServices services;
        services.events = &events;
        log_store::LogStore global_store(kGlobalStoreLimit);
        services.global_log_store = &global_store;
        CommandDispatcher dispatcher(services, runner);

        std::string line;
        while (std::getline(in, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            auto request = read_request(line);
            if (!request) {
                out.write(reply_line({}, CommandResult(Err{std::move(request).error()})),
                          LineKind::Reply);
                continue;
            }
            pending.add();
            dispatcher.dispatch(
                request->cmd, std::move(request->args), std::string(kWindowLabel),
                [&out, &pending, id = std::move(request->id_json)](CommandResult result) {
                    out.write(reply_line(id, result), LineKind::Reply);
                    pending.done();
                });
        }
        pending.wait_idle();
        runner.stop();
    }
    if (const auto dropped = out.dropped_events())
        std::cerr << "tarnwick-harness: " << dropped << " events dropped: output not read\n";
    out.close();
    return status;
}

}  // namespace tarnwick::lib
