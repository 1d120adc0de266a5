/*
 * Finds a newer release, brings its package to disk and swaps it in for the program's executable.
 * The steps run in that order and hand each other plain values: check() yields an AvailableUpdate,
 * download() turns it into a StagedUpdate, and install() uses up the staged file. Both network
 * steps go through one GET helper that bounds protocol and size, and both file steps check the
 * signature through one verifier. The Updater holds only its options, so what lasts between calls
 * is the staged file and the values the caller keeps.
 */
#include "desktop/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/minisign.hpp"
#include "desktop/semantic_version.hpp"
#include "desktop/update_manifest.hpp"
#include "http/http_client.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace tarnwick::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestPath = "/tarnwick/latest.json";
// 1 << 20 is 1048576 bytes; the manifest is held in memory whole, so its size is bounded.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

// What a refused download or manifest was, in the updater's words.
std::string failure_words(const http::Failure& failure, std::string_view too_large) {
    // The kinds without wording of their own are listed instead of left to a default, so that a
    // compiler that warns about unhandled enumerators points here when one is added.
    switch (failure.kind) {
        case http::FailureKind::TooLarge:
            return std::string(too_large);
        case http::FailureKind::Partial:
            return "the transfer ended early (" + failure.description + ")";
        case http::FailureKind::Stopped:
        case http::FailureKind::Sink:
        case http::FailureKind::Connect:
        case http::FailureKind::Timeout:
        case http::FailureKind::Status:
        case http::FailureKind::Other:
            break;
    }
    return failure.description;
}

/// One GET over HTTPS only (redirects included); an HTTP error status is an
/// error. The body goes to `sink`, or is the answer when there is none.
Result<std::string> fetch(const std::string& url, const UpdaterOptions& options,
                          std::uint64_t max_bytes, const http::BodySink* sink,
                          const std::atomic<bool>* stop) {
    http::Request request;
    request.method = http::Method::Get;
    request.url = url;
    request.protocols = http::Protocols::HttpsOnly;
    request.redirects = http::Redirects::Follow;
    request.error_status = http::ErrorStatus::Fail;
    request.user_agent = "Tarnwick/" + options.current_version;
    request.ca_file = options.ca_file;
    request.limits.connect = options.connect_timeout;
    request.limits.stall = options.stall_timeout;
    request.limits.max_body_bytes = max_bytes;
    // Only the package download passes a sink, so its presence tells which of the two texts fits.
    const std::string_view too_large =
        sink ? "the update package is larger than allowed" : "the answer is larger than allowed";
    auto answer = http::perform(request, sink, stop);
    if (!answer)
        return Err{failure_words(answer.error(), too_large)};
    // An answer can arrive and its body still fail, so this is asked as well before the body
    // counts as whole.
    if (answer->body_failure)
        return Err{failure_words(*answer->body_failure, too_large)};
    return std::move(answer->body);
}

std::string os_error_text(const util::AtomicWriteError& error) {
    return util::describe_os_error(error.code);
}

// The key and the signature are parsed first, and a failure in either ends the call before the
// file is looked at. The size limit of the download is applied to the file here too.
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
    // The closing slash keeps "/library/x" from matching "/lib/". "/usr/bin/tarnwick" gives true;
    // "/usr/local/bin/tarnwick" matches "/usr/" but gives false.
    for (std::string_view prefix : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/lib32/"}) {
        if (p.starts_with(prefix))
            return !p.starts_with("/usr/local/");
    }
    return false;
}

}  // namespace

// Compares versions first and looks at the package only when there is something to offer. Finding
// no update is a success with an empty optional, so callers must tell it apart from an error.
Result<std::optional<AvailableUpdate>> Updater::check(const std::atomic<bool>* stop) const {
    if (options_.host.empty())
        return std::optional<AvailableUpdate>();
    // Asked after the host, so a build without a host needs no key and simply has no updates.
    if (options_.public_key.empty())
        return Err{std::string("No public key is configured to verify updates with")};
    auto current = parse_semantic_version(options_.current_version);
    if (!current)
        return Err{"The running version is not a semantic version: " + current.error()};

    const std::string url = "https://" + options_.host + std::string(kManifestPath);
    auto fetched = fetch(url, options_, kMaxManifestBytes, nullptr, stop);
    if (!fetched)
        return Err{"Could not fetch " + url + ": " + fetched.error()};
    std::string text = std::move(*fetched);

    auto manifest = json::read_text<UpdateManifest>(text);
    if (!manifest)
        return Err{"The update manifest cannot be read: " + manifest.error().text()};
    auto offered = parse_semantic_version(manifest->version);
    if (!offered)
        return Err{"The update manifest's version cannot be read: " + offered.error()};
    // An equal or older version is no update: with 2.1.0 running, an offer of 2.1.0 or 2.0.9 ends
    // here. A manifest with nothing newer is therefore no error when it lacks this platform.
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

// Streams the package into a temporary file, verifies it there and only then commits it.
// `progress` is called unconditionally, so it must hold a function, and it runs on the calling
// thread's time while the transfer waits.
Result<StagedUpdate> Updater::download(const AvailableUpdate& update,
                                       const DownloadProgress& progress,
                                       const std::atomic<bool>* stop) const {
    // Written beside its final name, which it takes only once verified.
    const fs::path staged = options_.staging_dir / ("tarnwick-" + update.version);
    auto file = util::AtomicFileWriter::create(
        staged, {util::TemporaryName::Unique, util::MissingParents::Create});
    if (!file) {
        if (file.error().step == util::AtomicWriteStep::CreateDirectory)
            return Err{"Cannot create " + file.error().path.string() + ": " + file.error().text()};
        return Err{"Cannot download the update: cannot create a file in " +
                   options_.staging_dir.string() + ": " + os_error_text(file.error())};
    }
    http::BodySink sink;
    sink.started = [&](std::optional<std::uint64_t> length) {
        progress(download_event::Started{length});
    };
    sink.write = [&](std::string_view piece) -> Result<void> {
        if (auto written = file->write(piece); !written)
            return Err{"cannot write the download: " + os_error_text(written.error())};
        // Reports the size of this piece, not a running total: pieces of 16384 and 4096 bytes come
        // as two events that the receiver adds up to 20480.
        progress(download_event::Progress{piece.size()});
        return ok;
    };
    if (auto fetched = fetch(update.url, options_, options_.max_package_bytes, &sink, stop);
        !fetched)
        return Err{"Failed to download the update: " + fetched.error()};
    // The data has to be complete in the file before the check below, which reads it by path.
    if (auto finished = file->finish(); !finished)
        return Err{"Cannot write the update: " + os_error_text(finished.error())};
    // Says that the transfer is over, not that the package is accepted: verifying and committing
    // can still fail after it.
    progress(download_event::Finished{});

    TARNWICK_TRY(verify(file->temporary_path(), update.signature, options_));
    if (auto kept = file->commit(); !kept)
        return Err{"Cannot keep the update: " + os_error_text(kept.error())};
    return StagedUpdate{update.version, staged, update.signature};
}

// Makes its checks on the executable before creating any file beside it, and touches the
// executable itself only in the final commit.
Result<void> Updater::install(const StagedUpdate& staged, const fs::path& executable) const {
    auto refuse = [&](const std::string& why) { return Err{"Cannot install the update: " + why}; };
    // The file may have lain on disk for a while since download(), so its earlier verification is
    // not relied on.
    TARNWICK_TRY(verify(staged.file, staged.signature, options_));
    if (in_system_directory(executable))
        return refuse(executable.string() +
                      " belongs to the system's packages; update Tarnwick with the system's "
                      "package manager");
    struct stat st {};
    // lstat() looks at a symbolic link itself, not its target, so a link is refused below; a
    // rename would replace the link and leave the real program old.
    if (::lstat(executable.c_str(), &st) != 0)
        return refuse("cannot read " + executable.string() + ": " + util::describe_os_error(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(executable.string() + " is not a regular file");
    // A count of 2 means a second name for the same file, and the rename gives just one name the
    // new content.
    if (st.st_nlink != 1)
        return refuse(executable.string() +
                      " has other names (hard links) that would keep the "
                      "old version");
    const fs::path dir = executable.parent_path();
    // The rename changes the directory, which takes write and search rights there. The file's own
    // write permission is asked for too, so an executable this user may not write is left alone.
    if (::access(executable.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK | X_OK) != 0)
        return refuse("this user may not replace " + executable.string() + " (" +
                      util::describe_os_error(errno) + "); it is installed for the whole system");

    // Written beside the executable, then renamed over it: the program is
    // either the old file or the new one, never half of each.
    auto from = util::open_file(staged.file, O_RDONLY);
    if (!from)
        return refuse("cannot read the downloaded package: " +
                      util::describe_os_error(from.error()));
    auto file = util::AtomicFileWriter::create(executable);
    if (!file)
        return refuse("cannot create a file in " + dir.string() + ": " +
                      os_error_text(file.error()));
    const auto cannot_write = [&](const util::AtomicWriteError& error) {
        return refuse("cannot write " + file->temporary_path().string() + ": " +
                      os_error_text(error));
    };
    // 1 << 16 is 65536 bytes: the package is copied in pieces, so its size does not decide how
    // much memory is used.
    char buffer[1 << 16];
    for (;;) {
        const auto n = ::read(from->get(), buffer, sizeof buffer);
        // A signal that interrupts the read before any data came is no failure; the same read is
        // made again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse("cannot read the downloaded package: " + util::describe_os_error(errno));
        if (n == 0)
            break;
        if (auto written = file->write({buffer, static_cast<std::size_t>(n)}); !written)
            return cannot_write(written.error());
    }
    from->reset();
    // Must come before the commit, so that the new file can be run as soon as it has the name. The
    // mask drops the file type and keeps the permission bits: 0100755 becomes 0755.
    if (auto moded = file->set_mode(st.st_mode & 07777); !moded)
        return cannot_write(moded.error());
    if (auto committed = file->commit(); !committed) {
        // A failed rename concerns the executable and the other steps concern the temporary file,
        // so the message names the one involved.
        if (committed.error().step == util::AtomicWriteStep::MoveTemporary)
            return refuse("cannot replace " + executable.string() + ": " +
                          os_error_text(committed.error()));
        return cannot_write(committed.error());
    }
    std::error_code ec;
    // The new program is already in place, so a staged file that cannot be removed does not turn
    // the install into a failure.
    fs::remove(staged.file, ec);
    return ok;
}

// The kernel's link leads to the file itself, so a program started through a symbolic link still
// gives install() the regular file it asks for.
Result<fs::path> current_executable() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Err{"Cannot find the program's file: " + ec.message()};
    return path;
}

}  // namespace tarnwick::desktop
