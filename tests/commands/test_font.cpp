/*
 * Checks how installed fonts are reduced to a sorted list of monospace families and how that list
 * is cached. Tests that enumerate fonts write their own fontconfig configuration into a temporary
 * directory, so the result does not depend on the fonts of the machine. The pure steps, measuring,
 * sorting and choosing a face, are tested on literal values. The cache is shared by the tests of
 * one process, so a test that needs a known state must store or force a refresh first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/font.hpp"
#include "support/scoped_temp_dir.hpp"

namespace tarnwick::commands::font {
namespace {

using testing::ScopedTempDir;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";

/// A fontconfig configuration that sees only the given fixture fonts.
FontSource fixture_fonts(const ScopedTempDir& dir, const std::vector<std::string>& files) {
    // The directory must exist before the copies, and `copy_file` throws if a font is missing. The
    // returned source only names a path inside `dir`, so `dir` must outlive its use. The cache
    // directory lies there too, which keeps fontconfig's cache files out of the user's own.
    std::filesystem::create_directories(dir / "fonts");
    for (const auto& f : files)
        std::filesystem::copy_file(std::filesystem::path(kDejaVu) / f, dir / "fonts" / f);
    const auto conf = dir / "fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                        << "<fontconfig><dir>" << (dir / "fonts").string() << "</dir><cachedir>"
                        << (dir / "cache").string() << "</cachedir></fontconfig>\n";
    return FontSource{conf.string()};
}

TEST(MonospaceFonts, FixtureFontsGiveOnlyTheMonospaceFamily) {
    if (!std::filesystem::exists(std::filesystem::path(kDejaVu) / "DejaVuSansMono.ttf"))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ScopedTempDir dir;
    const auto source = fixture_fonts(dir, {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
                                            "DejaVuSans.ttf", "DejaVuSerif.ttf"});
    const auto fonts = enumerate_monospace_fonts(source);
    // The regular and bold files belong to one family and give one entry; the sans and serif fonts
    // are left out. The assertion also guards the indexing below.
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].family, "DejaVu Sans Mono");
    EXPECT_EQ(fonts[0].name, "'DejaVu Sans Mono', monospace");
    EXPECT_EQ(json::write_text(fonts[0]),
              R"({"name":"'DejaVu Sans Mono', monospace","family":"DejaVu Sans Mono"})");
}

TEST(MonospaceFonts, AnUnreadableConfigurationGivesAnEmptyList) {
    ScopedTempDir dir;
    // The elements are never closed, so this is not well-formed XML. Neither this nor a missing
    // file may fall back to the system's fonts.
    std::ofstream(dir / "broken.conf") << "<fontconfig><dir>";
    EXPECT_TRUE(enumerate_monospace_fonts(FontSource{(dir / "broken.conf").string()}).empty());
    EXPECT_TRUE(enumerate_monospace_fonts(FontSource{(dir / "missing.conf").string()}).empty());
}

TEST(MonospaceFonts, AFontIsMonospaceWhenAtLeastTwoMeasuredAdvancesAreAllEqual) {
    struct Case {
        const char* label;
        std::vector<float> advances;
        bool monospace;
    };
    // A single advance proves nothing about equal widths, so it counts as not monospace, just like
    // no advance at all.
    const std::vector<Case> cases{
        {"five equal", {1233, 1233, 1233, 1233, 1233}, true},
        {"two equal", {600, 600}, true},
        {"only one measured", {600}, false},
        {"none measured", {}, false},
        {"proportional", {569, 1706, 2025, 651, 2048}, false},
        {"one differs", {600, 600, 601}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(advances_are_monospace(c.advances), c.monospace) << c.label;
}

TEST(MonospaceFonts, SortedByLowerCaseFamilyKeepingEqualFormsInOrder) {
    // "A" stays before "a" because their lower-case forms are equal and 3 came before 4. "éa"
    // precedes "Émile" only if É is lowered to é as well, since then `a` is compared with `m`.
    std::vector<FontInfo> fonts{{"1", "b"}, {"2", "C"},     {"3", "A"},
                                {"4", "a"}, {"5", "Émile"}, {"6", "éa"}};
    sort_by_family(fonts);
    std::vector<std::string> order;
    for (const auto& f : fonts)
        order.push_back(f.family);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "a", "b", "C", "éa", "Émile"}));
}

TEST(MonospaceFonts, FaceChoiceFollowsCssMatching) {
    struct Case {
        const char* label;
        std::vector<FaceTraits> faces;
        std::optional<std::size_t> chosen;
    };
    // The traits are slant (0 normal, 1 oblique, 2 italic), weight and stretch, and the result is
    // an index into `faces`. Stretch outranks weight: a 700 face at stretch 100 beats a 400 face
    // at 87.5. Among narrower faces the nearest wins, so 87.5 is chosen over 75.
    const std::vector<Case> cases{
        {"none", {}, std::nullopt},
        {"regular among bold and italic", {{0, 700, 100}, {2, 400, 100}, {0, 400, 100}}, 2},
        {"500 before 300", {{0, 300, 100}, {0, 500, 100}}, 1},
        {"lighter heaviest first", {{0, 200, 100}, {0, 300, 100}, {0, 600, 100}}, 1},
        {"heavier lightest first", {{0, 800, 100}, {0, 600, 100}}, 1},
        {"oblique before italic", {{2, 400, 100}, {1, 400, 100}}, 1},
        {"normal stretch first", {{0, 400, 87.5}, {0, 700, 100}}, 1},
        {"narrower before wider", {{0, 400, 112.5}, {0, 400, 87.5}, {0, 400, 75}}, 1},
        {"wider only", {{0, 400, 150}, {0, 400, 112.5}}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_normal_face(c.faces), c.chosen) << c.label;
}

TEST(MonospaceFonts, CacheHoldsTheStoredList) {
    store_monospace_fonts({{"'X', monospace", "X"}});
    const auto cached = cached_monospace_fonts();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->at(0).family, "X");
}

}  // namespace
}  // namespace tarnwick::commands::font

namespace tarnwick::commands::font {
namespace {

TEST(MonospaceFonts, CommandCachesAndForcedRefreshEnumeratesAgain) {
    if (!std::filesystem::exists(std::filesystem::path(kDejaVu) / "DejaVuSansMono.ttf"))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    runtime::Runtime runtime(runtime::RuntimeOptions{1, 1});
    ScopedTempDir dir;
    const auto mono = fixture_fonts(dir, {"DejaVuSansMono.ttf", "DejaVuSans.ttf"});
    // Forced, because an earlier test may have left its own list in the cache.
    auto first = list_monospace_fonts(runtime, Refresh::Force, mono);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    // Without a refresh the cache answers, whatever the fonts are now.
    ScopedTempDir other;
    const auto none = fixture_fonts(other, {"DejaVuSans.ttf"});
    // The source now holds no monospace font, so a size of 1 can only come from the cache.
    auto cached = list_monospace_fonts(runtime, Refresh::UseCache, none);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), 1u);
    auto refreshed = list_monospace_fonts(runtime, Refresh::Force, none);
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(refreshed->empty());
    // An empty result replaces the old list and is itself a cached value, distinct from having no
    // cache.
    EXPECT_TRUE(cached_monospace_fonts()->empty());
}

}  // namespace
}  // namespace tarnwick::commands::font
