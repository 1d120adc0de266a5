/*
 * Drives the updater service through its text commands and compares the answers as strings. A
 * helper turns the callback interface into a blocking call, so each test reads as a sequence of
 * commands. The tests that publish version 1.0.4 take the `rid` from the check answer and pass it
 * to the later commands, while a small program file on disk shows whether an install has replaced
 * it.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <future>

#include "desktop/update_site.hpp"
#include "desktop/updater_service.hpp"
#include "tabs/recording_sink.hpp"

namespace tarnwick::desktop {
namespace {

namespace bj = boost::json;
using testing::read_whole;
using testing::UpdateSite;

/// "ok <compact JSON>" or "error <text>", once the service has answered.
std::string call(UpdaterService& service, std::string_view command, bj::object args = {}) {
    // The promise lives on this stack frame and the callback holds it by reference, so the wait
    // below is what keeps it alive until the answer is set. This works whether the callback runs
    // inside `call` or later on another thread; a callback that never runs would hang the test.
    std::promise<std::string> answer;
    service.call(command, args, [&](Result<json::Answer> r) {
        answer.set_value(r ? "ok " + r->to_text() : "error " + r.error());
    });
    return answer.get_future().get();
}

bj::value value_of(const std::string& answer) {
    // A failed expectation does not stop the helper: an answer beginning with "error" goes on to
    // the parser as "or ...", which throws and ends the test there.
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return bj::parse(answer.substr(3));
}

TEST(UpdaterService, WithoutAHostTheCheckFindsNoUpdate) {
    UpdaterOptions options;
    options.current_version = "1.0.3";
    UpdaterService service(options, nullptr);
    EXPECT_EQ(call(service, "configured"), "ok false");
    EXPECT_EQ(call(service, "check"), "ok null");
    EXPECT_EQ(call(service, "nonsense"), "error Command nonsense not found");
    EXPECT_EQ(call(service, "download", {{"rid", 1}}),
              "error This update is no longer known; check for updates again");
    // The id is a string here, not a number. The answer complains about the type and not about an
    // unknown update, unlike the download above with the integer 1.
    EXPECT_EQ(call(service, "install", {{"rid", "1"}}),
              "error invalid args `rid` for command `install`: expected an id");
}

TEST(UpdaterService, ChecksDownloadsWithProgressEventsAndInstalls) {
    UpdateSite site;
    site.publish("1.0.4");
    const auto program = site.dir.path() / "tarnwick";
    std::ofstream(program) << "old program";
    test_support::RecordingSink events;
    UpdaterService service(site.options(), &events, program);
    EXPECT_EQ(call(service, "configured"), "ok true");

    const bj::value metadata = value_of(call(service, "check"));
    std::vector<std::string> keys;
    for (const auto& m : metadata.as_object())
        keys.emplace_back(m.key());
    // Boost.JSON objects iterate in insertion order, so this pins the order of the keys as well as
    // their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body",
                                              "rawJson"}));
    EXPECT_EQ(metadata.at("currentVersion"), "1.0.3");
    EXPECT_EQ(metadata.at("version"), "1.0.4");
    EXPECT_EQ(metadata.at("body"), "Faster queries");
    EXPECT_EQ(metadata.at("rawJson").at("version"), "1.0.4");
    const bj::object rid = {{"rid", metadata.at("rid")}};

    // The `rid` is already known from the check, yet installing needs a finished download first;
    // this answer differs from the one for an unknown id.
    EXPECT_EQ(call(service, "install", rid), "error The update has not been downloaded yet");
    EXPECT_EQ(call(service, "download", rid), "ok null");
    const auto progress = events.payloads(update_progress_event);
    // Started, at least one Progress and Finished make three. The loop below relies on this, since
    // it treats the first and last events as the frame and sums what lies between: with three
    // events it visits index 1 alone.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), bj::parse(R"({"event":"Started","data":{"contentLength":)" +
                                          std::to_string(site.package.size()) + "}}"));
    EXPECT_EQ(progress.back(), bj::parse(R"({"event":"Finished"})"));
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i].at("event"), "Progress");
        received += progress[i].at("data").at("chunkLength").to_number<std::uint64_t>();
    }
    EXPECT_EQ(received, site.package.size());
    // Downloading leaves the program untouched; its bytes change with the install that follows.
    EXPECT_EQ(read_whole(program), "old program");

    EXPECT_EQ(call(service, "install", rid), "ok null");
    EXPECT_EQ(read_whole(program), site.package);
}

TEST(UpdaterService, ARefusedDownloadAnswersWhyAndInstallsNothing) {
    UpdateSite site;
    // The signature comes from the site's own signer but covers different bytes, so the refusal is
    // about the content and not about an unknown key.
    site.publish("1.0.4", site.signer.sign("other bytes"));
    const auto program = site.dir.path() / "tarnwick";
    std::ofstream(program) << "old program";
    UpdaterService service(site.options(), nullptr, program);
    const bj::value metadata = value_of(call(service, "check"));
    const std::string answer = call(service, "download_and_install", {{"rid", metadata.at("rid")}});
    EXPECT_EQ(answer,
              "error The update package was refused: the signature does not match the update "
              "package");
    EXPECT_EQ(read_whole(program), "old program");
    // The refused package must not stay behind in the staging directory either.
    EXPECT_EQ(testing::names_in(site.options().staging_dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnwick::desktop
