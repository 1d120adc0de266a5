#pragma once
// The table of front-end files compiled into the executable: each file's
// Brotli-compressed bytes keyed by its absolute path, plus the script hashes
// the page policy lists. The build generates the table from the front end's
// build output.

#include <span>
#include <string_view>

namespace tarnwick::desktop {

struct AssetEntry {
    std::string_view path;  // begins with "/"
    std::span<const unsigned char> compressed;
};

struct PageHashes {
    std::string_view page_path;
    std::span<const std::string_view> hashes;
};

struct AssetCatalog {
    std::span<const AssetEntry> entries;  // sorted by path
    /// "'sha256-...'" for every script file.
    std::span<const std::string_view> script_hashes;
    /// "'sha256-...'" for each page's inline scripts.
    std::span<const PageHashes> page_script_hashes;

    const AssetEntry* find(std::string_view path) const;
    std::span<const std::string_view> page_hashes(std::string_view page_path) const;
};

/// The table built into the window executable.
const AssetCatalog& embedded_assets();

}  // namespace tarnwick::desktop
