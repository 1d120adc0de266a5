/*
 * Gives an updater test a complete update source on the local machine. A test takes options() to
 * point an updater at the server, with the signer's public key and the server's CA file, and calls
 * publish() to put up a manifest and the package it refers to. Both use the same server and key
 * pair, so what publish() signs by default matches the key in the options.
 */
#pragma once
// An update host for one test: a loopback HTTPS server, a key pair made for
// the test, the manifest it publishes and the package it serves.

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/minisign_signer.hpp"
#include "desktop/updater.hpp"
#include "support/https_server.hpp"
#include "support/scoped_temp_dir.hpp"

namespace tarnwick::testing {

inline std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted because directory order is unspecified; a directory that cannot be opened gives an empty
// list instead of an exception.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct UpdateSite {
    static constexpr std::string_view kManifest = "/tarnwick/latest.json";
    static constexpr std::string_view kPlatform = "linux-x86_64";

    // Without the i / 7 term the bytes would repeat every 256; with it byte 0 is 0 and byte 256 is
    // 36.
    UpdateSite() {
        // Bytes of every value, larger than one transfer chunk.
        for (std::size_t i = 0; i < 300000; ++i)
            package.push_back(static_cast<char>((i * 131 + i / 7) & 0xff));
    }

    desktop::UpdaterOptions options() const {
        desktop::UpdaterOptions o;
        o.host = server.host();
        o.public_key = signer.public_key();
        o.current_version = "1.0.3";
        o.platform = std::string(kPlatform);
        o.staging_dir = dir.path() / "staging";
        o.ca_file = server.ca_file();
        return o;
    }

    static std::string manifest(const std::string& version, const std::string& url,
                                const std::string& signature) {
        boost::json::value m = {
            {"version", version},
            {"notes", "Faster queries"},
            {"pub_date", "2025-01-15T10:00:00Z"},
            {"platforms", {{kPlatform, {{"signature", signature}, {"url", url}}}}}};
        return boost::json::serialize(m);
    }

    /// Publishes `version` with the package at "/tarnwick-1.0.4", signed as given.
    void publish(const std::string& version, std::optional<std::string> signature = std::nullopt) {
        // The signature covers the package as it is now, so changes to the package must come
        // before this call. The package address stays the same whatever version is announced.
        server.route(std::string(kManifest),
                     {200, manifest(version, server.url("/tarnwick-1.0.4"),
                                    signature.value_or(signer.sign(package)))});
        server.route("/tarnwick-1.0.4", {200, package});
    }

    HttpsServer server;
    MinisignSigner signer;
    ScopedTempDir dir;
    std::string package;
};

}  // namespace tarnwick::testing
