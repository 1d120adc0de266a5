#pragma once
// The update service's work: checking the manifest at
// "https://{host}/tarnwick/latest.json" for a newer version, downloading its
// package with progress and keeping it only once its minisign signature has
// been verified, and installing it by replacing the program's executable
// file. Each call blocks; the service runs them off the window's thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "util/result.hpp"

namespace tarnwick::desktop {

struct UpdaterOptions {
    /// The download host (a build setting); empty: there is never an update.
    std::string host;
    /// Base64 of the minisign public key file (a build setting).
    std::string public_key;
    std::string current_version;
    /// The manifest's platform key of this build.
    std::string platform;
    /// Where verified packages wait to be installed.
    std::filesystem::path staging_dir;
    /// Certificates to trust instead of the system's (tests bring their own).
    std::optional<std::string> ca_file;
    std::uint64_t max_package_bytes = std::uint64_t{512} << 20;
    std::chrono::seconds connect_timeout{30};
    /// A transfer slower than a byte a second for this long is given up.
    std::chrono::seconds stall_timeout{60};
};

/// A release newer than the running one.
struct AvailableUpdate {
    std::string current_version;
    std::string version;
    std::string notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;
    /// The manifest as the host sent it.
    std::string manifest_text;
};

namespace download_event {
struct Started {
    std::optional<std::uint64_t> content_length;
};
struct Progress {
    std::uint64_t chunk_length = 0;
};
struct Finished {};
}  // namespace download_event
using DownloadEvent =
    std::variant<download_event::Started, download_event::Progress, download_event::Finished>;
using DownloadProgress = std::function<void(const DownloadEvent&)>;

/// A verified package, ready to be installed.
struct StagedUpdate {
    std::string version;
    std::filesystem::path file;
    std::string signature;
};

class Updater {
  public:
    explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}

    /// The newer release, or none (no host, or nothing newer). A manifest
    /// that cannot be fetched or read, has no package for this platform or a
    /// package not served over HTTPS is an error.
    Result<std::optional<AvailableUpdate>> check(const std::atomic<bool>* stop = nullptr) const;

    /// Downloads the package into the staging directory and verifies it;
    /// on any failure nothing is staged.
    Result<StagedUpdate> download(const AvailableUpdate& update, const DownloadProgress& progress,
                                  const std::atomic<bool>* stop = nullptr) const;

    /// Verifies the staged package again and puts it in place of `executable`
    /// in one rename. Only a regular file of its own that this user may
    /// replace, outside the system's package directories, is replaced; any
    /// other answers why and changes nothing.
    Result<void> install(const StagedUpdate& staged, const std::filesystem::path& executable) const;

    const UpdaterOptions& options() const { return options_; }

  private:
    UpdaterOptions options_;
};

/// The running program's executable file.
Result<std::filesystem::path> current_executable();

}  // namespace tarnwick::desktop
