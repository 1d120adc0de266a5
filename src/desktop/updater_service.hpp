#pragma once
// The updater as the pages call it, "plugin:updater|<command>":
//
//   configured             -> whether this build names an update source; without
//                             one, a check never asks anyone
//   check                  -> null, or {"rid", "currentVersion", "version",
//                             "date", "body", "rawJson"} for a newer release
//   download {rid}         -> null once the package is downloaded and verified
//   install {rid}          -> null once the program's file is replaced
//   download_and_install {rid}
//
// While a download runs, every window that listens receives
// "updater-download-progress" with {"event": "Started", "data":
// {"contentLength": bytes or null}}, then {"event": "Progress", "data":
// {"chunkLength": bytes}} per chunk, then {"event": "Finished"}.
//
// Each call runs on a thread of its own and answers from there; none blocks
// the window's thread. Stopping the service stops transfers and waits for
// its threads.

#include <boost/json/object.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "desktop/updater.hpp"
#include "event/event_sink.hpp"
#include "util/json_answer.hpp"
#include "util/result.hpp"

namespace tarnwick::desktop {

inline constexpr std::string_view update_progress_event = "updater-download-progress";

class UpdaterService {
  public:
    using Reply = std::function<void(Result<json::Answer>)>;

    /// `events` must outlive the service. `executable` is the file that an
    /// install replaces; by default the running program's.
    UpdaterService(UpdaterOptions options, event::EventSink* events,
                   std::optional<std::filesystem::path> executable = std::nullopt);
    ~UpdaterService();
    UpdaterService(const UpdaterService&) = delete;
    UpdaterService& operator=(const UpdaterService&) = delete;

    /// Answers through `reply` exactly once, from the call's own thread.
    void call(std::string_view command, const boost::json::object& args, Reply reply);

  private:
    struct Kept;
    void run(std::function<void()> work);
    Result<std::shared_ptr<Kept>> kept(const boost::json::object& args, std::string_view command);
    Result<void> download(Kept& kept);
    Result<void> install(Kept& kept);

    Updater updater_;
    event::EventSink* events_;
    std::optional<std::filesystem::path> executable_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Kept>> updates_;
    std::uint64_t next_rid_ = 1;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> workers_;
};

}  // namespace tarnwick::desktop
