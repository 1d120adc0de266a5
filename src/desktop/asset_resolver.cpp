/*
 * Turns a requested path into a file ready to serve. The path is normalised, tried against the
 * catalog under several names, and the first entry that decompresses wins. HTML pages also get
 * fresh nonces and a policy that lists them together with the catalog's script hashes; other files
 * go out as stored.
 */
#include "desktop/asset_resolver.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <vector>

#include "desktop/content_security_policy.hpp"
#include "desktop/content_type.hpp"
#include "util/percent_decode.hpp"
#include "util/utf8.hpp"

namespace tarnwick::desktop {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::span<const unsigned char> as_bytes(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

// A binary search, so an entry out of order by byte comparison may not be found. The pointer
// refers into the catalog's own table.
const AssetEntry* AssetCatalog::find(std::string_view path) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), path,
                               [](const AssetEntry& e, std::string_view p) { return e.path < p; });
    return it != entries.end() && it->path == path ? &*it : nullptr;
}

std::span<const std::string_view> AssetCatalog::page_hashes(std::string_view page_path) const {
    for (const auto& page : page_script_hashes) {
        if (page.page_path == page_path)
            return page.hashes;
    }
    return {};
}

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr)
        return Err{"out of memory"};
    std::string out;
    std::array<unsigned char, std::size_t{64} * 1024> chunk{};
    const unsigned char* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // All the input is given at once, so the loop repeats only while the output overflows the 64
    // KiB chunk. A request for more input means the data is cut short; it ends the loop and is
    // reported as an error.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        unsigned char* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Bytes left over after a complete stream also count as invalid.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
        return Err{"invalid compressed data"};
    return out;
}

std::string normalise_request_path(std::string_view requested_path) {
    // One trailing slash goes before decoding, so an encoded "%2F" at the end is not stripped.
    // "/docs/" becomes "docs", and "/" becomes "index.html".
    if (!requested_path.empty() && requested_path.back() == '/')
        requested_path.remove_suffix(1);
    std::string path = utf8::to_valid_lossy(util::percent_decode(requested_path, util::Plus::AsIs));
    if (path.empty())
        return "index.html";
    if (path.front() == '/')
        path.erase(0, 1);
    return path;
}

Result<ServedAsset> resolve_asset(const AssetCatalog& catalog, std::string_view requested_path,
                                  const ResolverLog& log) {
    const std::string path = normalise_request_path(requested_path);
    // For "/settings" these are "settings", "settings.html", "settings/index.html" and then
    // "index.html". An unknown path therefore gets the start page, and the error at the end is
    // reached only if that cannot be served either.
    const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html",
                                                "index.html"};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string key = "/" + candidates[i];
        const AssetEntry* entry = catalog.find(key);
        // An entry that fails to decompress is treated like a missing one, and the next candidate
        // is tried.
        Result<std::string> body = entry != nullptr ? brotli_decompress(entry->compressed)
                                                    : Result<std::string>(Err{"missing"});
        if (!body) {
            // The last candidate has no successor to name, so the bound also keeps the index i + 1
            // inside the array.
            if (log && i + 1 < candidates.size())
                log(LogLevel::Debug,
                    "Asset " + candidates[i] + " not found; trying " + candidates[i + 1]);
            continue;
        }
        ServedAsset served;
        // This is the key that matched, which may differ from the path requested.
        served.path = key;
        served.content_type = content_type_for(key, as_bytes(*body));
        if (ends_with(key, ".html")) {
            served.body = utf8::to_valid_lossy(*body);
            std::vector<std::string> script_nonces;
            std::vector<std::string> style_nonces;
            // Both replacements must run before page_policy, since they fill the nonce lists it is
            // given.
            replace_nonce_placeholders(served.body, script_nonce_placeholder, script_nonces);
            replace_nonce_placeholders(served.body, style_nonce_placeholder, style_nonces);
            served.policy = page_policy(
                {catalog.script_hashes, catalog.page_hashes(key), script_nonces, style_nonces});
        } else {
            served.body = std::move(*body);
        }
        return served;
    }
    if (log)
        log(LogLevel::Error, "Asset " + path + " not found");
    return Err{"Asset " + path + " not found"};
}

}  // namespace tarnwick::desktop
