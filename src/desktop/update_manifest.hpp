#pragma once
// The release manifest that the update host serves at "/tarnwick/latest.json":
// the newest version, its notes and date, and per platform ("linux-x86_64")
// the package's URL and its minisign signature (base64 of the signature file).

#include <map>
#include <optional>
#include <string>

#include "util/record.hpp"

namespace tarnwick::desktop {

struct UpdatePackage {
    std::string signature;
    std::string url;
};

struct UpdateManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::map<std::string, UpdatePackage> platforms;
};

/// The platform key of this build: "linux-" followed by the architecture.
std::string_view update_platform();

}  // namespace tarnwick::desktop

template <>
struct tarnwick::json::Record<tarnwick::desktop::UpdatePackage> {
    using T = tarnwick::desktop::UpdatePackage;
    static constexpr std::string_view name = "UpdatePackage";
    static constexpr auto fields =
        std::make_tuple(field("signature", &T::signature), field("url", &T::url));
};

template <>
struct tarnwick::json::Record<tarnwick::desktop::UpdateManifest> {
    using T = tarnwick::desktop::UpdateManifest;
    static constexpr std::string_view name = "UpdateManifest";
    static constexpr auto fields =
        std::make_tuple(field("version", &T::version), field("notes", &T::notes),
                        field("pub_date", &T::pub_date), field("platforms", &T::platforms));
};
