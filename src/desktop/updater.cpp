#include "desktop/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "desktop/minisign.hpp"
#include "desktop/semantic_version.hpp"
#include "desktop/update_manifest.hpp"
#include "util/unique_fd.hpp"

namespace tarnwick::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestPath = "/tarnwick/latest.json";
constexpr std::size_t kMaxManifestBytes = 1 << 20;

std::string os_error(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

/// Where a transfer's bytes go: a bounded text, or a file with progress.
struct Sink {
    std::string* text = nullptr;
    std::size_t text_limit = 0;
    int fd = -1;
    std::uint64_t file_limit = 0;
    std::uint64_t written = 0;
    const DownloadProgress* progress = nullptr;
    CURL* curl = nullptr;
    bool started = false;
    std::string failure;  // why the sink refused more bytes
    const std::atomic<bool>* stop = nullptr;

    void start() {
        if (started || !progress)
            return;
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        download_event::Started event;
        if (length >= 0)
            event.content_length = static_cast<std::uint64_t>(length);
        (*progress)(event);
    }

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* self) {
        auto& sink = *static_cast<Sink*>(self);
        const std::size_t n = size * count;
        if (sink.text) {
            if (sink.text->size() + n > sink.text_limit) {
                sink.failure = "the answer is larger than allowed";
                return 0;
            }
            sink.text->append(data, n);
            return n;
        }
        sink.start();
        // A host that announces no length is held to the limit here.
        sink.written += n;
        if (sink.written > sink.file_limit) {
            sink.failure = "the update package is larger than allowed";
            return 0;
        }
        if (auto out = util::write_all(sink.fd, {data, n}); out.error) {
            sink.failure = "cannot write the download: " + os_error(out.error.value());
            return 0;
        }
        if (sink.progress)
            (*sink.progress)(download_event::Progress{n});
        return n;
    }

    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        const auto& sink = *static_cast<Sink*>(self);
        return sink.stop && sink.stop->load() ? 1 : 0;
    }
};

/// One GET over HTTPS only (redirects included); an HTTP error status is an error.
Result<void> fetch(const std::string& url, Sink& sink, const UpdaterOptions& options,
                   std::uint64_t max_bytes) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return Err{std::string("the HTTP client could not start")};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return Err{std::string("the HTTP client could not start")};
    CURL* c = curl.get();
    sink.curl = c;
    char error[CURL_ERROR_SIZE] = {};
    const std::string agent = "Tarnwick/" + options.current_version;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Sink::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Sink::on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (options.ca_file)
        curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return ok;
    if (!sink.failure.empty())
        return Err{sink.failure};
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return Err{std::string("stopped")};
    if (rc == CURLE_PARTIAL_FILE)
        return Err{"the transfer ended early (" + std::string(error[0] ? error : "") + ")"};
    if (rc == CURLE_FILESIZE_EXCEEDED)
        return Err{std::string("the answer is larger than allowed")};
    return Err{std::string(error[0] ? error : curl_easy_strerror(rc))};
}

// A closed file descriptor and, unless released, a removed file.
class TempFile {
  public:
    TempFile(util::UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    ~TempFile() {
        (void)close();  // the file is removed anyway
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_.get(); }
    const fs::path& path() const { return path_; }
    Result<void> close() {
        if (auto code = fd_.close())
            return Err{os_error(code.value())};
        return ok;
    }
    /// Keeps the file: it has been renamed into place.
    void release() { path_.clear(); }

  private:
    util::UniqueFd fd_;
    fs::path path_;
};

Result<std::unique_ptr<TempFile>> make_temp_file(const fs::path& dir, const std::string& stem) {
    std::string pattern = (dir / (stem + "-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return Err{"cannot create a file in " + dir.string() + ": " + os_error(errno)};
    return std::make_unique<TempFile>(util::UniqueFd(fd), fs::path(pattern));
}

Result<void> sync_directory(const fs::path& dir) {
    auto fd = util::open_file(dir, O_RDONLY | O_DIRECTORY);
    if (!fd)
        return Err{os_error(fd.error().value())};
    if (::fsync(fd->get()) != 0)
        return Err{os_error(errno)};
    return ok;
}

Result<void> verify(const fs::path& file, const std::string& signature_text,
                    const UpdaterOptions& options) {
    TARNWICK_TRY_ASSIGN(auto key, read_minisign_public_key(options.public_key));
    TARNWICK_TRY_ASSIGN(auto signature, read_minisign_signature(signature_text));
    auto verified = verify_minisign_file(file, signature, key, options.max_package_bytes);
    if (!verified)
        return Err{"The update package was refused: " + verified.error()};
    return ok;
}

// The directories that the system's package manager owns; /usr/local is the
// administrator's own.
bool in_system_directory(const fs::path& path) {
    const std::string p = path.string();
    for (std::string_view prefix : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/lib32/"}) {
        if (p.starts_with(prefix))
            return !p.starts_with("/usr/local/");
    }
    return false;
}

Result<void> copy_into(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const auto n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Err{os_error(errno)};
        }
        if (n == 0)
            return ok;
        if (auto out = util::write_all(to, {buffer, static_cast<std::size_t>(n)}); out.error)
            return Err{os_error(out.error.value())};
    }
}

}  // namespace

Result<std::optional<AvailableUpdate>> Updater::check(const std::atomic<bool>* stop) const {
    if (options_.host.empty())
        return std::optional<AvailableUpdate>();
    if (options_.public_key.empty())
        return Err{std::string("No public key is configured to verify updates with")};
    auto current = parse_semantic_version(options_.current_version);
    if (!current)
        return Err{"The running version is not a semantic version: " + current.error()};

    const std::string url = "https://" + options_.host + std::string(kManifestPath);
    std::string text;
    Sink sink;
    sink.text = &text;
    sink.text_limit = kMaxManifestBytes;
    sink.stop = stop;
    if (auto fetched = fetch(url, sink, options_, kMaxManifestBytes); !fetched)
        return Err{"Could not fetch " + url + ": " + fetched.error()};

    auto manifest = json::read_text<UpdateManifest>(text);
    if (!manifest)
        return Err{"The update manifest cannot be read: " + manifest.error().text()};
    auto offered = parse_semantic_version(manifest->version);
    if (!offered)
        return Err{"The update manifest's version cannot be read: " + offered.error()};
    if (!(*offered > *current))
        return std::optional<AvailableUpdate>();
    const auto package = manifest->platforms.find(options_.platform);
    if (package == manifest->platforms.end())
        return Err{"The update manifest has no package for " + options_.platform};
    if (!package->second.url.starts_with("https://"))
        return Err{"The update package is not served over HTTPS: " + package->second.url};
    // Read now, so that a malformed signature fails the check, not the download.
    if (auto signature = read_minisign_signature(package->second.signature); !signature)
        return Err{"The update manifest's " + signature.error()};

    AvailableUpdate update;
    update.current_version = options_.current_version;
    update.version = manifest->version;
    update.notes = manifest->notes.value_or("");
    update.date = manifest->pub_date;
    update.url = package->second.url;
    update.signature = package->second.signature;
    update.manifest_text = std::move(text);
    return std::optional<AvailableUpdate>(std::move(update));
}

Result<StagedUpdate> Updater::download(const AvailableUpdate& update,
                                       const DownloadProgress& progress,
                                       const std::atomic<bool>* stop) const {
    std::error_code ec;
    fs::create_directories(options_.staging_dir, ec);
    if (ec)
        return Err{"Cannot create " + options_.staging_dir.string() + ": " + ec.message()};
    auto part = make_temp_file(options_.staging_dir, ".download");
    if (!part)
        return Err{"Cannot download the update: " + part.error()};

    Sink sink;
    sink.fd = (*part)->fd();
    sink.file_limit = options_.max_package_bytes;
    sink.progress = &progress;
    sink.stop = stop;
    if (auto fetched = fetch(update.url, sink, options_, options_.max_package_bytes); !fetched)
        return Err{"Failed to download the update: " + fetched.error()};
    sink.start();  // an empty body still starts and finishes
    if (::fsync((*part)->fd()) != 0)
        return Err{"Cannot write the update: " + os_error(errno)};
    if (auto closed = (*part)->close(); !closed)
        return Err{"Cannot write the update: " + closed.error()};
    progress(download_event::Finished{});

    TARNWICK_TRY(verify((*part)->path(), update.signature, options_));
    const fs::path staged = options_.staging_dir / ("tarnwick-" + update.version);
    if (::rename((*part)->path().c_str(), staged.c_str()) != 0)
        return Err{"Cannot keep the update: " + os_error(errno)};
    (*part)->release();
    return StagedUpdate{update.version, staged, update.signature};
}

Result<void> Updater::install(const StagedUpdate& staged, const fs::path& executable) const {
    auto refuse = [&](const std::string& why) { return Err{"Cannot install the update: " + why}; };
    TARNWICK_TRY(verify(staged.file, staged.signature, options_));
    if (in_system_directory(executable))
        return refuse(executable.string() +
                      " belongs to the system's packages; update Tarnwick with the system's "
                      "package manager");
    struct stat st {};
    if (::lstat(executable.c_str(), &st) != 0)
        return refuse("cannot read " + executable.string() + ": " + os_error(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(executable.string() + " is not a regular file");
    if (st.st_nlink != 1)
        return refuse(executable.string() +
                      " has other names (hard links) that would keep the "
                      "old version");
    const fs::path dir = executable.parent_path();
    if (::access(executable.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK | X_OK) != 0)
        return refuse("this user may not replace " + executable.string() + " (" + os_error(errno) +
                      "); it is installed for the whole system");

    // Written beside the executable, then renamed over it: the program is
    // either the old file or the new one, never half of each.
    auto from = util::open_file(staged.file, O_RDONLY);
    if (!from)
        return refuse("cannot read the downloaded package: " + os_error(from.error().value()));
    auto temp = make_temp_file(dir, "." + executable.filename().string() + ".update");
    if (!temp)
        return refuse(temp.error());
    auto copied = copy_into(from->get(), (*temp)->fd());
    from->reset();
    if (!copied)
        return refuse("cannot write " + (*temp)->path().string() + ": " + copied.error());
    if (::fchmod((*temp)->fd(), st.st_mode & 07777) != 0 || ::fsync((*temp)->fd()) != 0)
        return refuse("cannot write " + (*temp)->path().string() + ": " + os_error(errno));
    if (auto closed = (*temp)->close(); !closed)
        return refuse("cannot write " + (*temp)->path().string() + ": " + closed.error());
    if (::rename((*temp)->path().c_str(), executable.c_str()) != 0)
        return refuse("cannot replace " + executable.string() + ": " + os_error(errno));
    (*temp)->release();
    if (auto synced = sync_directory(dir); !synced)
        spdlog::warn("The update is installed, but {} could not be synced: {}", dir.string(),
                     synced.error());
    std::error_code ec;
    fs::remove(staged.file, ec);
    return ok;
}

Result<fs::path> current_executable() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Err{"Cannot find the program's file: " + ec.message()};
    return path;
}

}  // namespace tarnwick::desktop
