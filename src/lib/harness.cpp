#include "lib/harness.hpp"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>

#include "command_api/command_services.hpp"
#include "desktop/event_hub.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/runtime_runner.hpp"
#include "lib/startup.hpp"
#include "runtime/runtime.hpp"
#include "util/json_writer.hpp"
#include "util/pending_count.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::lib {

namespace {

// The label of the one, imaginary, window of the harness.
constexpr std::string_view kWindowLabel = "main";

struct Request {
    std::string cmd;
    boost::json::value args;
    std::string id_json;
};

Result<Request, std::string> read_request(std::string_view line) {
    boost::system::error_code ec;
    boost::json::value v = json::parse_value(line, ec, {}, json::kEnvelopeDepth);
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

std::string event_head(std::string_view name) {
    std::string head;
    json::Writer w(head);
    w.begin_object();
    w.key("event");
    w.string(name);
    w.key("payload");
    return head;
}

}  // namespace

void LineEventSink::emit(std::string_view name, event::Payload payload_json) {
    std::string head = event_head(name);
    if (!payload_json || payload_json->empty()) {
        head += "null}";
        out_.write(std::move(head), LineKind::Event);
        return;
    }
    // A tab's newer window replaces one still waiting, as windows do.
    std::string replaces;
    if (name == desktop::tab_window_updated) {
        const std::string tab = desktop::leading_tab_id(*payload_json);
        if (!tab.empty())
            replaces = std::string(name) + '\n' + tab;
    }
    out_.write_event(std::move(head), std::move(payload_json), "}", std::move(replaces));
}

void LineEventSink::emit_joined(std::string_view name, event::JoinedPayloadRef payload) {
    if (!payload)
        return emit(name, nullptr);
    // A newer payload of the same key replaces one still waiting, as windows do.
    std::string replaces;
    if (!payload->key().empty())
        replaces = std::string(name) + '\n' + payload->key();
    out_.write_event(event_head(name), std::move(payload), "}", std::move(replaces));
}

namespace {

// The reply's object up to its "value" or "error".
void begin_reply(json::Writer& w, std::string_view id_json, bool ok) {
    w.begin_object();
    if (!id_json.empty()) {
        w.key("id");
        w.raw(id_json);
    }
    w.key("ok");
    w.boolean(ok);
    w.key(ok ? "value" : "error");
}

// Answers from this size on go out in the parts they were written in.
constexpr std::size_t kRepliedInParts = 1u << 20;

}  // namespace

std::string reply_line(std::string_view id_json, const command_api::CommandResult& result) {
    std::string line;
    json::Writer w(line);
    begin_reply(w, id_json, result.has_value());
    if (result)
        result->write(w);
    else
        w.string(result.error());
    w.end_object();
    return line;
}

void write_reply(LineOutput& out, std::string_view id_json, command_api::CommandResult result) {
    const bool streamed = result && result->stream();
    if (!streamed &&
        (!result || !result->is_written() || result->written_size() < kRepliedInParts)) {
        out.write(reply_line(id_json, result), LineKind::Reply);
        return;
    }
    // The line reply_line writes, with the answer's parts between its head
    // and its tail rather than copied into it.
    std::string head;
    json::Writer w(head);
    begin_reply(w, id_json, true);
    const std::size_t value_at = w.raw_place().size();
    w.end_object();
    std::string tail = head.substr(value_at);
    head.resize(value_at);
    if (streamed)
        out.write(std::move(head), result->stream(), std::move(tail), LineKind::Reply);
    else
        out.write(std::move(head), result->take_parts(), std::move(tail), LineKind::Reply);
}

namespace {

// What the harness adds to the started backend: the event sink of its output
// and the runner of asynchronous commands.
struct HeadlessServices {
    HeadlessServices(Backend& backend, LineOutput& out)
        : sink(std::make_shared<LineEventSink>(out)),
          runner(backend.runtime()),
          services(backend.command_services(sink.get(), nullptr)) {}

    std::shared_ptr<LineEventSink> sink;
    RuntimeRunner runner;
    command_api::CommandServices services;
};

int serve(Backend& backend, std::istream& in, int out_fd) {
    LineOutput out(out_fd);
    util::PendingCount pending;
    {
        HeadlessServices headless(backend, out);
        if (auto setup = setup_hook(backend, headless.sink, nullptr); !setup)
            spdlog::error("Setup failed: {}", setup.error());
        CommandDispatcher dispatcher(headless.services, headless.runner);

        std::string line;
        while (std::getline(in, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            auto request = read_request(line);
            if (!request) {
                out.write(
                    reply_line({}, command_api::CommandResult(Err{std::move(request).error()})),
                    LineKind::Reply);
                continue;
            }
            pending.add();
            dispatcher.dispatch(request->cmd, std::move(request->args), std::string(kWindowLabel),
                                [&out, &pending, id = std::move(request->id_json)](
                                    command_api::CommandResult result) {
                                    write_reply(out, id, std::move(result));
                                    pending.done();
                                });
        }
        pending.wait_idle();
        // Nothing may emit into the output once it is gone.
        backend.runtime().shutdown();
    }
    if (const auto dropped = out.dropped_events())
        std::cerr << "tarnwick-harness: " << dropped << " events dropped: output not read\n";
    out.close();
    return 0;
}

}  // namespace

int run_harness(std::istream& in, int out_fd) {
    // The harness takes no arguments; LOG_LEVEL and SETTINGS_FILE still apply.
    const char* argv[] = {"tarnwick-harness", nullptr};
    BackendOptions options;
    // Standard output carries the protocol, so log records go to standard error.
    options.logging = InstallLogging::StandardError;
    return run(
        1, argv, [&](Backend& backend) { return serve(backend, in, out_fd); }, options);
}

}  // namespace tarnwick::lib
