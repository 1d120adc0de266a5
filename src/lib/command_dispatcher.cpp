#include "lib/command_dispatcher.hpp"

#include <boost/system/system_error.hpp>
#include <exception>
#include <memory>
#include <string_view>

#include "command_api/command_services.hpp"
#include "lib/command_table.hpp"

namespace tarnwick::lib {

namespace {

// Holds a call's reply until it is answered. Should a task be dropped unrun,
// or a body escape with an exception, the call is still answered once.
class PendingReply {
  public:
    PendingReply(std::string_view command, command_api::ReplyFn reply)
        : command_(command), reply_(std::move(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (reply_)
            answer(Err{"Command " + std::string(command_) + " ended without an answer"});
    }

    void answer(command_api::CommandResult result) {
        command_api::ReplyFn reply = std::move(reply_);
        reply_ = nullptr;
        if (reply)
            reply(std::move(result));
    }

  private:
    std::string_view command_;
    command_api::ReplyFn reply_;
};

// What a fault says, without the library's note of the code and the source
// line that raised it ("too deep [boost.json:5 at /usr/include/…]").
std::string fault_text(const std::exception& e) {
    const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
    if (system == nullptr)
        return e.what();
    const std::string_view text = system->what();
    const auto note = text.rfind(" [" + system->code().to_string());
    if (note == std::string_view::npos)
        return system->code().message();
    return std::string(text.substr(0, note));
}

// The one boundary where a fault inside a command is caught. A body that has
// taken the answer over and then throws has left it empty; whoever holds it
// still answers once.
void run_guarded(const CommandEntry& entry, command_api::CommandCall& call,
                 const command_api::Payload& payload, command_api::Answer& answer) {
    try {
        entry.invoke(call, payload, entry, answer);
    } catch (const std::exception& e) {
        if (answer)
            answer(Err{"Command " + std::string(entry.name) + " failed: " + fault_text(e)});
    } catch (...) {
        if (answer)
            answer(Err{"Command " + std::string(entry.name) + " failed"});
    }
}

}  // namespace

std::string CommandDispatcher::not_found(std::string_view command) {
    std::string out = "Command ";
    out.append(command).append(" not found");
    return out;
}

void CommandDispatcher::dispatch(std::string_view command, boost::json::value args,
                                 std::string window_label, command_api::ReplyFn reply) {
    run(command, std::move(args), Body::Json, std::move(window_label), std::move(reply));
}

void CommandDispatcher::dispatch_bytes(std::string_view command, std::string window_label,
                                       command_api::ReplyFn reply) {
    run(command, nullptr, Body::Bytes, std::move(window_label), std::move(reply));
}

void CommandDispatcher::run(std::string_view command, boost::json::value args, Body body,
                            std::string window_label, command_api::ReplyFn reply) {
    const CommandEntry* entry = find_command(command);
    if (!entry) {
        if (reply)
            reply(Err{not_found(command)});
        return;
    }
    if (entry->mode == Mode::Sync) {
        PendingReply pending(entry->name, std::move(reply));
        command_api::Payload payload{&args, body == Body::Bytes};
        command_api::CommandCall call{entry->name, window_label, services_};
        command_api::Answer answer = [&pending](command_api::CommandResult result) {
            pending.answer(std::move(result));
        };
        run_guarded(*entry, call, payload, answer);
        return;
    }
    // The task owns the call; binding happens on the worker too.
    struct Task {
        Task(const CommandEntry* e, boost::json::value a, Body b, std::string label,
             command_api::ReplyFn r)
            : entry(e),
              args(std::move(a)),
              body(b),
              window_label(std::move(label)),
              reply(e->name, std::move(r)) {}
        const CommandEntry* entry;
        boost::json::value args;
        Body body;
        std::string window_label;
        PendingReply reply;
    };
    auto task = std::make_shared<Task>(entry, std::move(args), body, std::move(window_label),
                                       std::move(reply));
    command_api::CommandServices& services = services_;
    runner_.spawn([task, &services] {
        command_api::Payload payload{&task->args, task->body == Body::Bytes};
        command_api::CommandCall call{task->entry->name, task->window_label, services};
        // A body that answers later keeps the call, and so its reply, alive
        // through its copy of the answer.
        command_api::Answer answer = [task](command_api::CommandResult result) {
            task->reply.answer(std::move(result));
        };
        run_guarded(*task->entry, call, payload, answer);
    });
}

}  // namespace tarnwick::lib
