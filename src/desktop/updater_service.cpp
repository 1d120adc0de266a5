/*
 * Answers the updater commands of a page by running the blocking Updater on worker threads. A
 * check that finds a release files it under a new id, and the later download and install commands
 * send that id back to reach the same entry. One mutex guards the table of ids and the list of
 * workers; each entry has its own lock for the long work, so a download does not hold up other
 * commands. Replies come from the worker, except for "configured" and refused calls, which are
 * answered on the caller's thread. Destruction asks the transfers to stop and waits for the
 * workers.
 */
#include "desktop/updater_service.hpp"

#include <spdlog/spdlog.h>

#include "desktop/window_permissions.hpp"
#include "util/json_node.hpp"
#include "util/json_writer.hpp"
#include "util/record.hpp"

namespace tarnwick::desktop {

namespace {

/// What a check answers for a newer release.
struct UpdateMetadata {
    std::uint64_t rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::string body;
    // Stays null when the manifest's text cannot be turned into a value.
    boost::json::value raw_json;
};

}  // namespace
}  // namespace tarnwick::desktop

// A specialization has to stand in a namespace that encloses the template, hence the break in the
// namespaces above. The keys given here are what the page sees, so they differ from the member
// names.
template <>
struct tarnwick::json::Record<tarnwick::desktop::UpdateMetadata> {
    using T = tarnwick::desktop::UpdateMetadata;
    [[maybe_unused]] static constexpr std::string_view name = "UpdateMetadata";
    static constexpr auto fields =
        std::make_tuple(field("rid", &T::rid), field("currentVersion", &T::current_version),
                        field("version", &T::version), field("date", &T::date),
                        field("body", &T::body), field("rawJson", &T::raw_json));
};

namespace tarnwick::desktop {

// Shared by the table of ids and the work running on it, so it lives as long as either needs it.
struct UpdaterService::Kept {
    AvailableUpdate update;
    /// Held by the one download or install that runs.
    std::mutex work;
    // Set by a successful download and emptied by a successful install; touched only while `work`
    // is held.
    std::optional<StagedUpdate> staged;
};

namespace {

// Builds the event's JSON: a piece of 4096 bytes gives
// {"event":"Progress","data":{"chunkLength":4096}}, and an unknown length is sent as null.
std::string progress_payload(const DownloadEvent& event) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("event");
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, download_event::Started>) {
                w.string("Started");
                w.key("data");
                w.begin_object();
                w.key("contentLength");
                if (e.content_length)
                    w.uint64(*e.content_length);
                else
                    w.null();
                w.end_object();
            } else if constexpr (std::is_same_v<E, download_event::Progress>) {
                w.string("Progress");
                w.key("data");
                w.begin_object();
                w.key("chunkLength");
                w.uint64(e.chunk_length);
                w.end_object();
            } else {
                // Finished has no "data" key. A new kind of event would also land in this branch
                // unless it gets its own.
                w.string("Finished");
            }
        },
        event);
    w.end_object();
    return out;
}

}  // namespace

UpdaterService::UpdaterService(UpdaterOptions options, event::EventSink* events,
                               std::optional<std::filesystem::path> executable)
    : updater_(std::move(options)), events_(events), executable_(std::move(executable)) {}

UpdaterService::~UpdaterService() {
    // Checks and downloads watch this flag; an install does not, so the destructor waits until it
    // has run to its end.
    stopping_ = true;
    std::list<Worker> workers;
    {
        // The list is taken out under the lock but joined without it, because a check still
        // running needs the same mutex to file its result.
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers)
        w.thread.join();
}

// Starts a thread for each piece of work. The joins under the lock are short, since a worker sets
// `done` after its work has returned and takes the mutex no more.
void UpdaterService::run(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    // Threads that have ended are joined here, so none is ever left behind.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::thread([work = std::move(work), done] {
                                  work();
                                  done->store(true);
                              }),
                              done});
}

Result<std::shared_ptr<UpdaterService::Kept>> UpdaterService::kept(const boost::json::object& args,
                                                                   std::string_view command) {
    const auto* rid = args.if_contains("rid");
    // Boost.JSON parses 5 as a signed number and uses the unsigned kind only beyond that range, so
    // both are accepted; -1, 5.0 and "5" are refused.
    if (!rid || !(rid->is_uint64() || (rid->is_int64() && rid->get_int64() >= 0)))
        return Err{"invalid args `rid` for command `" + std::string(command) + "`: expected an id"};
    const auto id =
        rid->is_uint64() ? rid->get_uint64() : static_cast<std::uint64_t>(rid->get_int64());
    std::lock_guard lock(mutex_);
    const auto found = updates_.find(id);
    if (found == updates_.end())
        return Err{std::string("This update is no longer known; check for updates again")};
    return found->second;
}

void UpdaterService::call(std::string_view command, const boost::json::object& args, Reply reply) {
    if (command == "configured")
        return reply(json::Answer(boost::json::value(!updater_.options().host.empty())));
    if (command == "check") {
        run([this, reply = std::move(reply)] {
            auto found = updater_.check(&stopping_);
            if (!found)
                return reply(Err{std::move(found).error()});
            // Null tells the page that there is no update, which is also the answer when no host
            // is configured.
            if (!*found)
                return reply(json::Answer(nullptr));
            auto kept = std::make_shared<Kept>();
            kept->update = std::move(**found);
            UpdateMetadata metadata;
            {
                // The entry is filled before it enters the table, so a command that finds the id
                // sees a complete update. Each successful find gets a new id, even for the same
                // version.
                std::lock_guard lock(mutex_);
                metadata.rid = next_rid_++;
                updates_[metadata.rid] = kept;
            }
            const auto& u = kept->update;
            metadata.current_version = u.current_version;
            metadata.version = u.version;
            metadata.date = u.date;
            metadata.body = u.notes;
            if (auto node = json::parse_node(u.manifest_text))
                metadata.raw_json = node->to_value();
            spdlog::info("Update available: {}", u.version);
            reply(json::to_answer(metadata));
        });
        return;
    }
    const bool downloads = command == "download" || command == "download_and_install";
    const bool installs = command == "install" || command == "download_and_install";
    if (!downloads && !installs)
        return reply(Err{not_found_text(command)});
    // Looked up before a thread is started; the shared pointer then keeps the entry alive for the
    // worker.
    auto found = kept(args, command);
    if (!found)
        return reply(Err{std::move(found).error()});
    run([this, kept = std::move(*found), downloads, installs, reply = std::move(reply)] {
        // A second command for the same update is refused at once instead of waiting. The lock
        // covers both steps of "download_and_install", so no other command gets in between them.
        std::unique_lock busy(kept->work, std::try_to_lock);
        if (!busy)
            return reply(Err{std::string("This update is already being downloaded or installed")});
        if (downloads) {
            if (auto done = download(*kept); !done)
                return reply(Err{std::move(done).error()});
        }
        if (installs) {
            if (auto done = install(*kept); !done)
                return reply(Err{std::move(done).error()});
        }
        reply(json::Answer(nullptr));
    });
}

Result<void> UpdaterService::download(Kept& kept) {
    // A repeated download succeeds at once and sends no progress events.
    if (kept.staged)
        return ok;  // downloaded and verified already
    auto progress = [this](const DownloadEvent& event) {
        if (events_)
            events_->emit(update_progress_event, event::make_payload(progress_payload(event)));
    };
    // A failed download leaves `staged` empty, so the page can try again with the same id.
    TARNWICK_TRY_ASSIGN(kept.staged, updater_.download(kept.update, progress, &stopping_));
    return ok;
}

// Uses the executable given to the constructor, or else finds the running program's own.
Result<void> UpdaterService::install(Kept& kept) {
    if (!kept.staged)
        return Err{std::string("The update has not been downloaded yet")};
    std::filesystem::path executable;
    if (executable_) {
        executable = *executable_;
    } else {
        TARNWICK_TRY_ASSIGN(executable, current_executable());
    }
    TARNWICK_TRY(updater_.install(*kept.staged, executable));
    spdlog::info("Update {} installed into {}", kept.update.version, executable.string());
    // The staged file has been used up, so another install needs a new download first. After a
    // failed install this is not reached, and the page can retry without downloading.
    kept.staged.reset();
    return ok;
}

}  // namespace tarnwick::desktop
