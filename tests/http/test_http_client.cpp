/*
 * Runs the HTTP client against a fake server in the same process and checks both sides: what the
 * server received and what the caller gets back. A failure can show up in two places, as the error
 * of the whole call or as a body_failure inside an answer that had already begun, and the tests
 * look in the one that applies. Handlers answer from the request alone, so each case is set up by
 * the request, the sink or the stop flag passed to perform().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "http/http_client.hpp"
#include "support/fake_http_server.hpp"

namespace tarnwick::http {
namespace {

using test_support::FakeHttpServer;
using test_support::FakeReply;
using test_support::FakeRequest;

// The server's address comes from the running instance, so the server must be started before a
// request is built.
Request get(const FakeHttpServer& server, std::string path = "/") {
    Request r;
    r.method = Method::Get;
    r.url = server.base_url() + path;
    return r;
}

TEST(HttpClient, ARequestIsSentAsGivenAndItsAnswerCollected) {
    FakeHttpServer server([](const FakeRequest& r) {
        // Echoes method, target and body, so the answer itself shows what arrived; the status
        // tells a POST (201) from the rest (404).
        return FakeReply{r.method == "POST" ? 201 : 404, r.method + " " + r.target + " " + r.body};
    });
    // The method is left at its default, which the echoed text below shows to be POST.
    Request post;
    post.url = server.base_url() + "/v1/x";
    post.headers = {"X-First: 1", "Content-Type: application/json"};
    post.body = R"({"a":1})";
    auto answer = perform(post);
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->status, 201u);
    EXPECT_EQ(answer->body, R"(POST /v1/x {"a":1})");
    const auto sent = server.requests().back();
    EXPECT_EQ(sent.header("X-First"), "1");
    EXPECT_FALSE(sent.has_header("Expect"));

    // An error status is an answer unless the request says otherwise.
    auto missing = perform(get(server, "/nope"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404u);
    Request strict = get(server, "/nope");
    // The same address and the same 404 as before, but now the call itself fails instead of
    // returning an answer.
    strict.error_status = ErrorStatus::Fail;
    auto refused = perform(strict);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FailureKind::Status);
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(HttpClient, WhatARequestMayNotDoFailsBeforeAnythingIsSent) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, "ok"}; });
    struct Case {
        const char* label;
        Request request;
        FailureKind kind;
    };
    Request header = get(server);
    header.headers = {"Authorization: Bearer k\r\nX-Injected: 1"};
    Request nul = get(server);
    // The explicit length of 10 keeps the NUL and the b after it; built from the bare literal, the
    // string would end at "X-Key: a" and the case would test nothing.
    nul.headers = {std::string("X-Key: a\0b", 10)};
    Request address = get(server, "/\n");
    Request https_only = get(server);
    // The server's address is plain HTTP, so this request is refused for its scheme alone.
    https_only.protocols = Protocols::HttpsOnly;
    const Case cases[] = {
        {"a line break in a header", header, FailureKind::Other},
        {"NUL in a header", nul, FailureKind::Other},
        {"a line break in the address", address, FailureKind::Other},
        {"plain HTTP where only HTTPS may go", https_only, FailureKind::Other},
    };
    for (const Case& c : cases) {
        auto answer = perform(c.request);
        ASSERT_FALSE(answer) << c.label;
        EXPECT_EQ(answer.error().kind, c.kind) << c.label;
    }
    EXPECT_EQ(perform(header).error().description, "invalid header value");
    // Checked after every refused call, so it proves that none of them reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, ABodyGoesToItsSinkWithinItsLimit) {
    const std::string big(200000, 'x');
    FakeHttpServer server([&](const FakeRequest& r) {
        return FakeReply{200, r.target == "/empty" ? std::string() : big};
    });
    std::vector<std::optional<std::uint64_t>> starts;
    std::string received;
    BodySink sink;
    sink.started = [&](std::optional<std::uint64_t> length) { starts.push_back(length); };
    // Pieces are appended in the order they come, so the comparison with the whole body also
    // catches lost or reordered ones.
    sink.write = [&](std::string_view piece) -> Result<void> {
        received += piece;
        return ok;
    };
    auto answer = perform(get(server), &sink);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->body_failure);
    // A body handed to a sink is not collected in the answer as well.
    EXPECT_TRUE(answer->body.empty());
    EXPECT_EQ(received, big);
    // One start, carrying the announced length of 200000, however many pieces follow.
    EXPECT_EQ(starts, (std::vector<std::optional<std::uint64_t>>{big.size()}));

    starts.clear();
    ASSERT_TRUE(perform(get(server, "/empty"), &sink));
    EXPECT_EQ(starts.size(), 1u);  // an empty body starts too

    // Too large, announced or found so; a sink that refuses; a caller that stops.
    Request small = get(server);
    small.limits.max_body_bytes = 1000;
    auto too_large = perform(small);
    // The limit may stop the call before an answer exists or while the body is being read, so
    // either place is accepted and the failure is taken from whichever holds it.
    ASSERT_TRUE(!too_large || too_large->body_failure);
    const Failure& large = too_large ? *too_large->body_failure : too_large.error();
    EXPECT_EQ(large.kind, FailureKind::TooLarge);
    EXPECT_EQ(large.description, "the response body is larger than 1000 bytes");

    BodySink refusing;
    // This sink has no started callback, so a sink may leave it unset. The text of its error
    // becomes the failure's description.
    refusing.write = [](std::string_view) -> Result<void> { return Err{std::string("disk full")}; };
    auto refused = perform(get(server), &refusing);
    ASSERT_TRUE(refused && refused->body_failure);
    EXPECT_EQ(refused->body_failure->kind, FailureKind::Sink);
    EXPECT_EQ(refused->body_failure->description, "disk full");

    // Already set before the call, so the result does not depend on timing.
    const std::atomic<bool> stop{true};
    auto stopped = perform(get(server), nullptr, &stop);
    const Failure& s = stopped ? *stopped->body_failure : stopped.error();
    EXPECT_EQ(s.kind, FailureKind::Stopped);
}

TEST(HttpClient, APeerThatCannotBeReachedIsAConnectFailure) {
    Request r;
    r.method = Method::Get;
    r.url = "http://127.0.0.1:" + std::to_string(test_support::unused_loopback_port()) + "/";
    auto answer = perform(r);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, FailureKind::Connect);
}

}  // namespace
}  // namespace tarnwick::http
