/*
 * Checks how a request path becomes a served asset: resolve_asset looks it up in a table of
 * Brotli-compressed entries, tries page fallbacks, and returns the unpacked body with its content
 * type and, for pages, a security policy. Fixture builds that table from short texts, so the tests
 * can compare bodies and policies exactly. The later tests exercise the parts on their own: type
 * detection, nonce replacement, policy text and decompression.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/asset_resolver.hpp"
#include "desktop/content_security_policy.hpp"
#include "desktop/content_type.hpp"

using namespace tarnwick::desktop;

namespace {

std::vector<unsigned char> compress(std::string_view text) {
    // On entry to the encoder, size is the room in the buffer; on return it is the number of bytes
    // written.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<unsigned char> out(size);
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    // Cuts the unused tail, so that the buffer holds the stream alone and not the zeros that
    // follow it.
    out.resize(size);
    return out;
}

// Views the text without copying it, so the text must outlive the span.
std::span<const unsigned char> bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Both pages of the fixture have this body, so only the served path tells them apart.
const std::string shell_page = "<!doctype html><title>Tarnwick</title><script>boot()</script>";

// A table shaped like the front end's build output.
struct Fixture {
    std::vector<unsigned char> page = compress(shell_page);
    std::vector<unsigned char> script = compress("export const env = {};");
    std::vector<unsigned char> json = compress(R"({"version":"1"})");
    std::vector<unsigned char> docs = compress("<p>docs</p>");
    std::vector<unsigned char> sample = compress("127.0.0.1 - - GET /");
    // Stands for a damaged entry: the table has its path, but its bytes do not decompress, and the
    // lookup must go on to the fallbacks.
    std::vector<unsigned char> broken{0x1b, 0xff, 0xff, 0xff, 0x00};
    std::vector<AssetEntry> entries;
    // The single quotes belong to the values, because the policy text contains them as they are.
    std::vector<std::string_view> script_hashes{"'sha256-one'", "'sha256-two'"};
    std::vector<std::string_view> boot_hash{"'sha256-boot'"};
    std::vector<PageHashes> pages;
    AssetCatalog catalog;

    // Passing false leaves out /index.html, the last fallback, so that a lookup can fail
    // altogether. The page hashes still name it.
    explicit Fixture(bool with_index = true) {
        entries = {
            {"/_app/env.js", script},   {"/_app/version.json", json},     {"/broken.json", broken},
            {"/docs/index.html", docs}, {"/examples/sample.log", sample},
        };
        if (with_index)
            entries.push_back({"/index.html", page});
        entries.push_back({"/pipeline-config.html", page});
        // Puts the table in ascending path order whatever was added above. The underscore sorts
        // before lowercase letters, so the /_app entries come first.
        std::sort(entries.begin(), entries.end(),
                  [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
        pages = {{"/index.html", boot_hash}, {"/pipeline-config.html", boot_hash}};
        // Filled last, when the entries and pages have their final contents and order.
        catalog = {entries, script_hashes, pages};
    }
};

// Fixes the order inside script-src: the configured sources, then the hashes shared by the whole
// catalog, then those of the page itself.
const std::string expected_page_policy =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-one' 'sha256-two' "
    "'sha256-boot'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self' https: ipc: tarnwick:";

}  // namespace

TEST(AssetResolver, RequestsAreAnsweredByTheTableWithPageFallbacks) {
    struct Case {
        const char* label;
        const char* request;
        const char* served;
    };
    // The fallbacks run in order: the path itself, the path with .html, its index.html, then the
    // main page. For "/docs", docs and docs.html are missing, so docs/index.html answers. Even a
    // missing script such as "/a/b/c.js" ends at the main page.
    const Case cases[] = {
        {"root is the main page", "/", "/index.html"},
        {"empty path is the main page", "", "/index.html"},
        {"the page by its file name", "/index.html", "/index.html"},
        {"a route falls back to its .html file", "/pipeline-config", "/pipeline-config.html"},
        {"one trailing slash is dropped", "/pipeline-config/", "/pipeline-config.html"},
        {"a directory falls back to its index", "/docs", "/docs/index.html"},
        {"an unknown route gets the main page", "/no-such-route", "/index.html"},
        {"a nested unknown path gets the main page", "/a/b/c.js", "/index.html"},
        {"a file is served as it is", "/_app/env.js", "/_app/env.js"},
        {"percent escapes are decoded", "/%5Fapp/env%2Ejs", "/_app/env.js"},
        {"an entry that does not decompress counts as missing", "/broken.json", "/index.html"},
        {"a path without its leading slash", "_app/version.json", "/_app/version.json"},
    };
    Fixture fixture;
    for (const auto& c : cases) {
        auto served = resolve_asset(fixture.catalog, c.request);
        // Stops the test here on a failed lookup, because the next line dereferences the result.
        ASSERT_TRUE(served) << c.label;
        EXPECT_EQ(served->path, c.served) << c.label;
    }
}

TEST(AssetResolver, PagesCarryThePolicyWithEveryScriptHash) {
    Fixture fixture;
    for (const char* request : {"/", "/index.html", "/pipeline-config?id=1"}) {
        std::string path = request;
        // Without a question mark find returns npos, and substr then keeps the whole path.
        path = path.substr(0, path.find('?'));  // the web view hands over the path alone
        auto served = resolve_asset(fixture.catalog, path);
        ASSERT_TRUE(served) << request;
        EXPECT_EQ(served->body, shell_page);
        EXPECT_EQ(served->content_type, "text/html");
        EXPECT_EQ(served->policy, expected_page_policy) << request;
    }
    auto script = resolve_asset(fixture.catalog, "/_app/env.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "export const env = {};");
    EXPECT_EQ(script->content_type, "text/javascript");
    // Only the HTML pages are expected to carry a policy; a script comes with an empty one.
    EXPECT_TRUE(script->policy.empty());
}

// Follows one miss through the whole fallback chain. Each failed step but the last is a debug line
// naming the next candidate; the last is an error line.
TEST(AssetResolver, MissesAreLoggedAndATableWithoutIndexFails) {
    Fixture fixture(false);
    std::vector<std::string> lines;
    auto served =
        resolve_asset(fixture.catalog, "/nowhere", [&](LogLevel level, const std::string& line) {
            lines.push_back((level == LogLevel::Debug ? "debug: " : "error: ") + line);
        });
    ASSERT_FALSE(served);
    // The error names the path that was asked for, without its leading slash, and not the last
    // candidate tried.
    EXPECT_EQ(served.error(), "Asset nowhere not found");
    const std::vector<std::string> expected{
        "debug: Asset nowhere not found; trying nowhere.html",
        "debug: Asset nowhere.html not found; trying nowhere/index.html",
        "debug: Asset nowhere/index.html not found; trying index.html",
        "error: Asset nowhere not found",
    };
    EXPECT_EQ(lines, expected);
}

TEST(AssetResolver, SamplesAndDataFilesGetTheirTypes) {
    Fixture fixture;
    auto sample = resolve_asset(fixture.catalog, "/examples/sample.log");
    ASSERT_TRUE(sample);
    // The .log extension has no type of its own, so the sample gets the default, text/html.
    EXPECT_EQ(sample->content_type, "text/html");
    auto version = resolve_asset(fixture.catalog, "/_app/version.json");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->content_type, "application/json");
}

TEST(ContentType, ContentRevealsImagesElseTheExtensionDecides) {
    using namespace std::string_view_literals;
    // The sv suffix takes the length from the literal. The icon bytes begin with a zero, so a view
    // made from a plain C string would be empty.
    const std::string_view png = "\x89PNG\r\n\x1a\n rest"sv;
    const std::string_view ico = "\x00\x00\x01\x00\x03\x00"sv;
    struct Case {
        const char* label;
        const char* path;
        std::string_view content;
        const char* type;
    };
    // The odd cases fix the precedence. An .svg name beats image bytes, while PNG is recognised by
    // content alone: "/fake.png" holding text becomes text/html, and "/logo.bin" holding PNG bytes
    // becomes image/png. An icon is known by either its name or its bytes.
    const Case cases[] = {
        {"html", "/index.html", "<!doctype html>", "text/html"},
        {"script module", "/_app/start.js", "export {}", "text/javascript"},
        {"style sheet", "/_app/app.css", "body{}", "text/css"},
        {"json", "/_app/version.json", "{}", "application/json"},
        {"svg drawing", "/logo.svg", "<svg/>", "image/svg+xml"},
        {"svg name wins over image bytes", "/odd.svg", png, "image/svg+xml"},
        {"text", "/robots.txt", "User-agent: *", "text/plain"},
        {"icon by name", "/favicon.ico", "not really", "image/vnd.microsoft.icon"},
        {"icon by content", "/favicon", ico, "image/vnd.microsoft.icon"},
        {"png by content", "/logo.png", png, "image/png"},
        {"png bytes under another name", "/logo.bin", png, "image/png"},
        {"png name without png bytes", "/fake.png", "text", "text/html"},
        {"unknown extension", "/examples/app.log", "line", "text/html"},
        {"no extension", "/LICENSE", "text", "text/html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_type_for(c.path, bytes(c.content)), c.type) << c.label;
}

TEST(ContentSecurityPolicy, NoncesReplacePlaceholdersAndJoinTheirDirectives) {
    std::string page = std::string("<script nonce=\"") + std::string(script_nonce_placeholder) +
                       "\"></script><style nonce=\"" + std::string(style_nonce_placeholder) +
                       "\"></style>";
    std::vector<std::string> script_nonces;
    std::vector<std::string> style_nonces;
    // Each call rewrites the page in place and appends the nonce it used to the list, which the
    // policy needs afterwards.
    replace_nonce_placeholders(page, script_nonce_placeholder, script_nonces);
    replace_nonce_placeholders(page, style_nonce_placeholder, style_nonces);
    ASSERT_EQ(script_nonces.size(), 1u);
    ASSERT_EQ(style_nonces.size(), 1u);
    // The markup around the placeholders has no percent sign, so one found here would come from a
    // leftover placeholder or a nonce.
    EXPECT_EQ(page.find('%'), std::string::npos);
    EXPECT_NE(page.find(script_nonces[0]), std::string::npos);

    // The two empty lists are the hashes; the nonces follow, scripts before styles.
    auto policy = page_policy({{}, {}, script_nonces, style_nonces});
    // The semicolon in the expected text shows that the nonce closes its own directive and did not
    // land in another.
    EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' 'nonce-" + script_nonces[0] + "';"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + style_nonces[0] + "';"),
              std::string::npos)
        << policy;
}

// With no hashes or nonces each directive must end right after its configured sources, with no
// stray space before the semicolon.
TEST(ContentSecurityPolicy, WithoutHashesThePolicyIsAsConfigured) {
    EXPECT_EQ(page_policy({}),
              "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' "
              "'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src "
              "'self' https: ipc: tarnwick:");
}

TEST(BrotliDecompress, RoundTripsAndRejectsTruncatedStreams) {
    std::string big(300000, 'x');
    // Breaks up the run of x at every seventh byte with changing letters (a at 0, h at 7, o at
    // 14), so the round trip covers more than one repeated character.
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    auto packed = compress(big);
    auto unpacked = brotli_decompress(packed);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(*unpacked, big);
    // Half a stream lacks its end, so decompression must fail and not return the part it could
    // read.
    packed.resize(packed.size() / 2);
    EXPECT_FALSE(brotli_decompress(packed));
    // Empty input is no complete stream either, and must be an error and not an empty text.
    EXPECT_FALSE(brotli_decompress({}));
}
