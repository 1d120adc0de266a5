/*
 * Runs the Updater against a local update site with its own signing key, through its three steps:
 * check reads the manifest, download fetches and verifies the package into a staging folder, and
 * install puts the staged file in place of the program. The later tests build on the earlier steps
 * by way of download_from and staged_update. Besides the answers, they look at what is left in the
 * folders, since a refused or failed step must leave no partial file and the old program intact.
 * The last test makes the file operations fail one at a time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/update_site.hpp"
#include "desktop/updater.hpp"
#include "util/atomic_file.hpp"

namespace tarnwick::desktop {
namespace {

namespace fs = std::filesystem;
using testing::MinisignSigner;
using testing::names_in;
using testing::read_whole;
using testing::UpdateSite;

// Gives a text even when the check succeeded, so that a comparison fails with a readable message
// and no error is read from a good result.
std::string error_of(const Result<std::optional<AvailableUpdate>>& r) {
    return r ? std::string("no error") : r.error();
}

// The site offers 9.0.0, which is newer than the running version, so a check that did ask it would
// find an update.
TEST(Updater, WithoutAHostThereIsNoUpdateAndNothingIsAsked) {
    UpdateSite site;
    site.publish("9.0.0");
    auto options = site.options();
    // The key is cleared too, which shows that the missing host is settled first: the answer is
    // "no update" and not the complaint about a missing key that a later test gets with the host
    // left in place.
    options.host.clear();
    options.public_key.clear();
    auto found = Updater(options).check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
    EXPECT_EQ(site.server.requests(std::string(UpdateSite::kManifest)), 0);
}

TEST(Updater, OnlyANewerVersionIsAnUpdate) {
    // The running version is 1.0.3. A pre-release of a higher version counts as newer, so
    // 1.1.0-rc.1 is offered, while 1.0.3-rc.1 sorts below 1.0.3 and is not.
    const struct {
        const char* offered;
        bool newer;
    } cases[] = {{"1.0.4", true},  {"1.1.0-rc.1", true}, {"2.0.0", true},
                 {"1.0.3", false}, {"1.0.2", false},     {"1.0.3-rc.1", false}};
    UpdateSite site;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        site.publish(c.offered);
        auto found = Updater(site.options()).check();
        ASSERT_TRUE(found) << found.error();
        // "Not newer" is a success without a value, so the result and the optional inside it are
        // checked apart.
        ASSERT_EQ(found->has_value(), c.newer);
        if (c.newer) {
            EXPECT_EQ((*found)->version, c.offered);
            EXPECT_EQ((*found)->current_version, "1.0.3");
            EXPECT_EQ((*found)->notes, "Faster queries");
            EXPECT_EQ((*found)->date, "2025-01-15T10:00:00Z");
            // The package address stays the same whatever version is offered, so the version above
            // must come from the manifest and not from the file name.
            EXPECT_EQ((*found)->url, site.server.url("/tarnwick-1.0.4"));
        }
    }
}

TEST(Updater, AManifestThatCannotBeTrustedOrReadIsAnError) {
    UpdateSite site;
    // A valid signature for the cases where something else is wrong, so that the error cannot come
    // from the signature.
    const std::string good = site.signer.sign(site.package);
    const std::string https = site.server.url("/p");
    const struct {
        const char* label;
        int status;
        std::string manifest;
        std::string error_start;
    } cases[] = {
        {"not JSON", 200, "<html>", "The update manifest cannot be read: "},
        {"no version", 200, R"({"platforms":{}})",
         "The update manifest cannot be read: missing field `version`"},
        {"a wrong version text", 200, UpdateSite::manifest("one.two", https, good),
         "The update manifest's version cannot be read: invalid version text 'one.two'"},
        {"no package for this platform", 200,
         R"({"version":"1.0.4","platforms":{"windows-x86_64":{"signature":"","url":"https://x"}}})",
         "The update manifest has no package for linux-x86_64"},
        {"a package over plain HTTP", 200,
         UpdateSite::manifest("1.0.4", "http://127.0.0.1/p", good),
         "The update package is not served over HTTPS: http://127.0.0.1/p"},
        {"a signature that is no minisign file", 200,
         UpdateSite::manifest("1.0.4", https, testing::base64("hello")),
         "The update manifest's invalid update signature: "},
        {"no manifest on the host", 404, "",
         "Could not fetch " + site.server.url(std::string(UpdateSite::kManifest)) + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces the manifest of the case before on the same server; a fresh Updater then reads
        // it.
        site.server.route(std::string(UpdateSite::kManifest), {c.status, c.manifest});
        const std::string error = error_of(Updater(site.options()).check());
        // Searching at position 0 only makes this a test for the beginning of the text. The
        // remainder, such as a parser's own message, is left open.
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    }
    // The host stays set here, so a missing key is an error and does not count as having no
    // update.
    auto unkeyed = site.options();
    unkeyed.public_key.clear();
    EXPECT_EQ(error_of(Updater(unkeyed).check()),
              "No public key is configured to verify updates with");
}

// The answer of one download together with the events it reported, in the order they came.
struct Download {
    Result<StagedUpdate> staged;
    std::vector<DownloadEvent> events;
};

// Checks and then downloads with one Updater. If the check fails or finds nothing, the result is
// an error without events, so the caller's own assertion reports it.
Download download_from(const UpdateSite& site, const UpdaterOptions& options) {
    Updater updater(options);
    auto found = updater.check();
    if (!found || !*found)
        return {Err{std::string("no update found")}, {}};
    // Starts as an error and is overwritten by the answer. It has to exist before the download
    // because the callback adds events to it while the download runs.
    Download d{Err{std::string()}, {}};
    d.staged = updater.download(**found, [&](const DownloadEvent& e) { d.events.push_back(e); });
    (void)site;
    return d;
}

// The same package must pass with both signature forms, and with or without a length sent ahead by
// the server.
TEST(Updater, ADownloadReportsItsProgressAndStagesTheVerifiedPackage) {
    const struct {
        const char* label;
        MinisignSigner::Form form;
        bool announced;
    } cases[] = {{"prehashed signature", MinisignSigner::Form::Prehashed, true},
                 {"plain signature", MinisignSigner::Form::Legacy, true},
                 {"no length announced", MinisignSigner::Form::Prehashed, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UpdateSite site;
        site.publish("1.0.4", site.signer.sign(site.package, c.form));
        // The third value would cut the body short, and npos leaves it whole. The fourth holds
        // back the length, which is why it is the negation of announced.
        site.server.route("/tarnwick-1.0.4", {200, site.package, std::string::npos, !c.announced});
        auto d = download_from(site, site.options());
        ASSERT_TRUE(d.staged) << d.staged.error();
        EXPECT_EQ(read_whole(d.staged->file), site.package);
        EXPECT_EQ(d.staged->version, "1.0.4");
        // The package must be the only name in the folder, so a temporary file left beside it
        // fails the test too.
        EXPECT_EQ(names_in(site.options().staging_dir), std::vector<std::string>{"tarnwick-1.0.4"});

        // At least three events: the start, one or more pieces and the end. This also keeps front,
        // back and the loop below within range.
        ASSERT_GE(d.events.size(), 3u);
        const auto* started = std::get_if<download_event::Started>(&d.events.front());
        ASSERT_TRUE(started);
        // Without an announced length the start event carries no total, so a receiver must cope
        // with an unknown size.
        EXPECT_EQ(started->content_length,
                  c.announced ? std::optional<std::uint64_t>(site.package.size()) : std::nullopt);
        EXPECT_TRUE(std::holds_alternative<download_event::Finished>(d.events.back()));
        std::uint64_t received = 0;
        // Leaves out the first and the last event. Everything between must be a Progress, as
        // std::get throws on another kind, and the pieces must add up to the whole package.
        for (std::size_t i = 1; i + 1 < d.events.size(); ++i)
            received += std::get<download_event::Progress>(d.events[i]).chunk_length;
        EXPECT_EQ(received, site.package.size());
    }
}

// Covers a wrong signature, a broken transfer, a package over the size limit and a changed
// comment. After each of them the staging folder must be empty.
TEST(Updater, ARefusedDownloadStagesNothing) {
    UpdateSite site;
    // Signs with a key that differs from the one in the site's options, so its signature fits the
    // package but not the expected signer.
    MinisignSigner stranger;
    const struct {
        const char* label;
        std::string signature;
        std::size_t cut_after;
        std::string error_part;
    } cases[] = {
        {"signed other bytes", site.signer.sign("something else"), std::string::npos,
         "the signature does not match the update package"},
        {"signed with another key", stranger.sign(site.package), std::string::npos,
         "the update package was signed with another key"},
        {"cut short", site.signer.sign(site.package), 1000, "Failed to download the update: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        site.publish("1.0.4", c.signature);
        // For the last case the body ends after 1000 bytes; npos in the others sends it whole.
        site.server.route("/tarnwick-1.0.4", {200, site.package, c.cut_after});
        auto d = download_from(site, site.options());
        ASSERT_FALSE(d.staged);
        EXPECT_NE(d.staged.error().find(c.error_part), std::string::npos) << d.staged.error();
        EXPECT_EQ(names_in(site.options().staging_dir), std::vector<std::string>{});
    }

    // Larger than allowed, announced or not.
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "not announced");
        site.publish("1.0.4");
        site.server.route("/tarnwick-1.0.4", {200, site.package, std::string::npos, !announced});
        auto small = site.options();
        // The limit lies below the size of the site's package. When a length is announced it can
        // be compared with the limit, and without one the excess only shows in the bytes received.
        small.max_package_bytes = 100000;
        auto d = download_from(site, small);
        ASSERT_FALSE(d.staged);
        EXPECT_NE(d.staged.error().find("larger than allowed"), std::string::npos)
            << d.staged.error();
        EXPECT_EQ(names_in(site.options().staging_dir), std::vector<std::string>{});
    }

    // A trusted comment changed after signing.
    site.publish("1.0.4");
    auto found = Updater(site.options()).check();
    ASSERT_TRUE(found && *found);
    // A copy of the update that the check found, so that only its signature differs from a good
    // one.
    auto altered = **found;
    // Signed with the right key and for the same package, but with another trusted comment.
    const std::string forged =
        site.signer.sign(site.package, MinisignSigner::Form::Prehashed, "file:tarnwick-9.9.9");
    // The first signature with the second's trusted comment and its signature.
    auto lines_of = [](const std::string& b64) {
        // Base64 text is longer than what it decodes to, so its own size is room enough; the
        // resize further down cuts the text to the bytes written.
        std::string text(b64.size(), '\0');
        std::size_t n = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), b64.data(),
                          b64.size(), nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL);
        text.resize(n);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            auto end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    };
    auto first = lines_of(altered.signature);
    auto second = lines_of(forged);
    // A minisign file has four lines: a free comment, the signature of the package, the trusted
    // comment and a signature that covers this comment. Only the third is exchanged here. The
    // package's signature therefore still fits, and the last line, made for the old comment, does
    // not.
    first[2] = second[2];
    altered.signature =
        testing::base64(first[0] + "\n" + first[1] + "\n" + first[2] + "\n" + first[3] + "\n");
    auto staged = Updater(site.options()).download(altered, [](const DownloadEvent&) {});
    ASSERT_FALSE(staged);
    EXPECT_NE(staged.error().find("trusted comment has been altered"), std::string::npos)
        << staged.error();
    EXPECT_EQ(names_in(site.options().staging_dir), std::vector<std::string>{});
}

// Publishes and downloads 1.0.4 for the install tests. It uses EXPECT because GoogleTest's ASSERT
// macros need a function that returns void; on failure the caller gets an empty StagedUpdate and
// nothing is read from an error.
StagedUpdate staged_update(UpdateSite& site) {
    site.publish("1.0.4");
    auto d = download_from(site, site.options());
    EXPECT_TRUE(d.staged) << d.staged.error();
    return d.staged ? *d.staged : StagedUpdate{};
}

/// "tarnwick" in a folder of its own, holding "old program".
fs::path old_program(const fs::path& bin) {
    fs::create_directories(bin);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(bin / "tarnwick") << "old program";
    return bin / "tarnwick";
}

TEST(Updater, InstallReplacesTheProgramFileInOneRename) {
    UpdateSite site;
    const auto staged = staged_update(site);
    const auto bin = site.dir.path() / "bin";
    const auto program = old_program(bin);
    ::chmod(program.c_str(), 0751);

    auto installed = Updater(site.options()).install(staged, program);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_whole(program), site.package);
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // 0751 is an unusual mode, so finding it again shows that the new file took over the old one's
    // permissions. The mask removes the bits for the file type.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(names_in(bin), std::vector<std::string>{"tarnwick"});
    // A successful install uses the staged file up; a refused one keeps it, as the next test
    // checks.
    EXPECT_FALSE(fs::exists(staged.file));
}

// Each refusal must name its reason and leave the program, its folder and the staged file as they
// were.
TEST(Updater, InstallRefusesWhatItMustNotReplaceAndChangesNothing) {
    UpdateSite site;
    const auto staged = staged_update(site);
    const auto bin = site.dir.path() / "bin";
    const auto program = old_program(bin);
    const auto linked = bin / "tarnwick-linked";
    std::ofstream(linked) << "old program";
    // Gives the file a second name. Putting a new file under one name would leave the other name
    // with the old content.
    fs::create_hard_link(linked, bin / "second-name");
    const auto symlink = bin / "tarnwick-symlink";
    fs::create_symlink(program, symlink);

    // No file is created at the path under /usr/bin, yet the expected answer speaks of the
    // system's packages and not of a missing file. The symbolic link is refused as itself,
    // although it leads to a regular program.
    const struct {
        const char* label;
        fs::path target;
        std::string error;
    } cases[] = {
        {"a system package", "/usr/bin/tarnwick",
         "Cannot install the update: /usr/bin/tarnwick belongs to the system's packages; update "
         "Tarnwick with the system's package manager"},
        {"a file with other names", linked,
         "Cannot install the update: " + linked.string() +
             " has other names (hard links) that would keep the old version"},
        {"a symbolic link", symlink,
         "Cannot install the update: " + symlink.string() + " is not a regular file"},
        {"no file", bin / "missing",
         "Cannot install the update: cannot read " + (bin / "missing").string() +
             ": No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto installed = Updater(site.options()).install(staged, c.target);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
    }
    EXPECT_EQ(read_whole(program), "old program");
    EXPECT_EQ(read_whole(linked), "old program");
    // The complete list of names shows that no refusal left a temporary file or removed one of the
    // links.
    EXPECT_EQ(names_in(bin), (std::vector<std::string>{"second-name", "tarnwick", "tarnwick-linked",
                                                       "tarnwick-symlink"}));
    // The installs below use this file again.
    EXPECT_TRUE(fs::exists(staged.file));

    // Replacing a name needs write permission on the folder, not on the file, so the folder is
    // made read-only for one install. Its mode is set back before the assertions, because a failed
    // ASSERT returns at once and would leave a folder that cannot be emptied.
    if (::geteuid() != 0) {  // the superuser may write anywhere
        ::chmod(bin.c_str(), 0555);
        auto installed = Updater(site.options()).install(staged, program);
        ::chmod(bin.c_str(), 0755);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find("this user may not replace"), std::string::npos);
        EXPECT_EQ(read_whole(program), "old program");
    }

    // A staged package changed after its download is refused too.
    std::ofstream(staged.file, std::ios::app) << "tampered";
    // The file no longer matches its signature. install must find this out itself, since the check
    // made by the download was passed before the change.
    auto installed = Updater(site.options()).install(staged, program);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("the signature does not match"), std::string::npos);
    EXPECT_EQ(read_whole(program), "old program");
}

// Every file step of a download and of an install can fail: each failure is
// answered, stages or changes nothing, and leaves no temporary file behind.
TEST(Updater, EveryFileStepThatFailsLeavesNothingHalfDone) {
    // Clears the fault setting on every way out, including an ASSERT that returns early, so that
    // it does not reach into later tests.
    struct FaultGuard {
        ~FaultGuard() { util::fault_injection::clear(); }
    } guard;
    UpdateSite site;
    site.publish("1.0.4");
    const Updater updater(site.options());
    auto found = updater.check();
    ASSERT_TRUE(found && *found);
    std::optional<StagedUpdate> staged;
    int failures = 0;
    // n chooses the file step that fails. It grows by one each round, so the failure moves along
    // the download until n lies beyond the last step and the download succeeds. The limit of 1000
    // ends the loop if that never happens.
    for (int n = 0; !staged && n < 1000; ++n) {
        util::fault_injection::fail_operation(n);
        auto d = updater.download(**found, [](const DownloadEvent&) {});
        // Cleared before the result is examined, so that the checks' own work on files is not hit.
        util::fault_injection::clear();
        if (d) {
            staged = *d;
            break;
        }
        ++failures;
        // Checked after each round, as a file left by one failure could otherwise be replaced
        // unnoticed by a later round.
        EXPECT_EQ(names_in(site.options().staging_dir), std::vector<std::string>{})
            << n << ": " << d.error();
    }
    ASSERT_TRUE(staged);
    // The directory, the file, at least one piece, the sync and the rename
    // (the directory only the first time).
    EXPECT_GE(failures, 4);

    const auto bin = site.dir.path() / "bin";
    const auto program = old_program(bin);
    bool installed = false;
    // The same walk for install. The staged file has to survive each failed round, because the
    // next one installs from it again.
    for (int n = 0; !installed && n < 1000; ++n) {
        util::fault_injection::fail_operation(n);
        auto done = updater.install(*staged, program);
        util::fault_injection::clear();
        installed = static_cast<bool>(done);
        if (installed)
            break;
        // Whichever step fails, the message must begin with the same words; only what follows may
        // differ.
        EXPECT_EQ(done.error().rfind("Cannot install the update: ", 0), 0u) << done.error();
        EXPECT_EQ(read_whole(program), "old program") << n;
        EXPECT_EQ(names_in(bin), std::vector<std::string>{"tarnwick"}) << n;
    }
    // Tells a real success from a loop that ran into its limit.
    ASSERT_TRUE(installed);
    EXPECT_EQ(read_whole(program), site.package);
    EXPECT_EQ(names_in(bin), std::vector<std::string>{"tarnwick"});
}

}  // namespace
}  // namespace tarnwick::desktop
