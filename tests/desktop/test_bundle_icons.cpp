// The icon files of the packaging settings exist and hold what their names
// say: PNGs of their sizes, and icon containers of PNGs.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "desktop/app_config.hpp"

namespace tarnwick::desktop {
namespace {

namespace fs = std::filesystem;

// Goes up two levels from the test data directory to reach the root that the icon names are
// relative to. The configured path must not end in a slash, as the first parent_path would then
// remove only that slash.
const fs::path kRoot = fs::path(TARNWICK_TEST_DATA_DIR).parent_path().parent_path();

// Reads in binary mode so that no byte is translated. A file that cannot be opened yields an empty
// string, which the test rejects before looking at any offset.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads four bytes, highest first: 00 00 01 00 gives 256. The cast keeps bytes above 0x7f from
// being sign-extended, and at() throws when the read runs past the end.
std::uint32_t be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
    return v;
}

// Reads one to four bytes, lowest first, by walking back from the last: 20 00 gives 32.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
    return v;
}

struct PngFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = -1;  // 6: RGBA
};

// What a PNG's header says, or nothing for bytes that are no PNG.
std::optional<PngFacts> png_facts(const std::string& bytes) {
    // The highest offset read below is 25, hence the minimum of 26 bytes. The signature fills the
    // first 8, and the IHDR name follows a 4-byte chunk length.
    if (bytes.size() < 26 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    return PngFacts{be32(bytes, 16), be32(bytes, 20), static_cast<unsigned char>(bytes[25])};
}

TEST(BundleIcons, EveryListedIconFileHoldsTheLogoAtItsSizes) {
    ASSERT_EQ(bundle_icons.size(), 5u);
    // The "@2x" file is drawn at double density, so its real side is 256.
    const std::map<std::string, std::uint32_t> png_sizes = {
        {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
    for (const auto name : bundle_icons) {
        SCOPED_TRACE(std::string(name));
        const std::string bytes = read(kRoot / name);
        ASSERT_FALSE(bytes.empty());
        // Names in the map are checked as PNGs, .ico names as icon directories, and whatever is
        // left as icns. A new PNG must therefore be added to the map, or it fails in the last
        // branch.
        if (auto size = png_sizes.find(std::string(name)); size != png_sizes.end()) {
            const auto facts = png_facts(bytes);
            ASSERT_TRUE(facts);
            EXPECT_EQ(facts->width, size->second);
            EXPECT_EQ(facts->height, size->second);
            EXPECT_EQ(facts->colour_type, 6);
        } else if (std::string_view(name).ends_with(".ico")) {
            // A directory of square 32-bit images, each a PNG of its entry's size.
            ASSERT_EQ(le(bytes, 0, 2), 0u);
            ASSERT_EQ(le(bytes, 2, 2), 1u);
            const std::uint32_t count = le(bytes, 4, 2);
            std::set<std::uint32_t> sizes;
            for (std::uint32_t i = 0; i < count; ++i) {
                // Entries of 16 bytes follow the 6-byte header, so the third one starts at 38.
                const std::size_t entry = 6 + 16 * i;
                // The side is stored in one byte, where 0 stands for 256.
                const std::uint32_t side = le(bytes, entry, 1) == 0 ? 256 : le(bytes, entry, 1);
                EXPECT_EQ(le(bytes, entry + 6, 2), 32u);
                // The entry gives the image's length at 8 and its file offset at 12.
                const auto image =
                    png_facts(bytes.substr(le(bytes, entry + 12, 4), le(bytes, entry + 8, 4)));
                ASSERT_TRUE(image) << i;
                EXPECT_EQ(image->width, side);
                EXPECT_EQ(image->height, side);
                sizes.insert(side);
            }
            // Other sizes may be present as well; these three must be.
            EXPECT_TRUE(sizes.contains(16) && sizes.contains(32) && sizes.contains(256));
        } else {
            // "icns", the length, then typed elements, each a PNG.
            ASSERT_EQ(bytes.compare(0, 4, "icns"), 0);
            ASSERT_EQ(be32(bytes, 4), bytes.size());
            std::map<std::string, std::uint32_t> sides;
            for (std::size_t at = 8; at < bytes.size();) {
                const std::uint32_t length = be32(bytes, at + 4);
                // The length counts the element's own 8-byte header. A smaller value would wrap
                // around in the subtraction below, and zero would keep the loop from advancing.
                ASSERT_GE(length, 8u);
                const auto image = png_facts(bytes.substr(at + 8, length - 8));
                ASSERT_TRUE(image) << bytes.substr(at, 4);
                sides[bytes.substr(at, 4)] = image->width;
                at += length;
            }
            // The set must match exactly: a missing or additional element type fails as much as a
            // wrong side does.
            EXPECT_EQ(sides, (std::map<std::string, std::uint32_t>{{"icp4", 16},
                                                                   {"icp5", 32},
                                                                   {"icp6", 64},
                                                                   {"ic07", 128},
                                                                   {"ic08", 256},
                                                                   {"ic09", 512},
                                                                   {"ic10", 1024}}));
        }
    }
}

}  // namespace
}  // namespace tarnwick::desktop
