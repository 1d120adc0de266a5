#pragma once
// Answers a web view's request for a path under the application origin from
// the compiled-in asset table, with the page fallbacks the router relies on:
// the path, then the path + ".html", then the path + "/index.html", then
// "index.html".

#include <functional>
#include <string>
#include <string_view>

#include "desktop/asset_catalog.hpp"
#include "util/result.hpp"

namespace tarnwick::desktop {

struct ServedAsset {
    std::string path;  // the table entry that answered, with its leading "/"
    std::string body;
    std::string_view content_type;
    std::string policy;  // the page policy; empty for files that are not pages
};

enum class LogLevel { Debug, Error };
using ResolverLog = std::function<void(LogLevel, const std::string&)>;

/// Decompresses Brotli data; nothing when the data is not a valid stream.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

/// Step 1 and 2 of the lookup: the table key a requested path names.
std::string normalise_request_path(std::string_view requested_path);

Result<ServedAsset> resolve_asset(const AssetCatalog& catalog, std::string_view requested_path,
                                  const ResolverLog& log = {});

}  // namespace tarnwick::desktop
