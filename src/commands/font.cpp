/*
 * Finds the installed font families whose glyphs share one width, by asking fontconfig for names
 * and files and FreeType for glyph advances. For each family it lists the faces, picks the one
 * nearest to a normal face, measures a few characters in it and keeps the family if the advances
 * agree. `list_monospace_fonts` wraps this slow pass: it answers from a process-wide cache or runs
 * the pass on the blocking pool, waits for it and stores the outcome. The cache is the only state
 * shared between threads, and its lock is never held while fonts are being read.
 */
#include "commands/font.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cctype>
#include <cmath>
#include <future>
#include <memory>
#include <set>
#include <shared_mutex>

#include "util/utf8.hpp"

namespace tarnwick::commands::font {
namespace {

// An absent `fonts` means that no list was stored yet, while an empty list is a stored answer and
// is served like any other. The mutex lets readers share and gives a writer sole access.
struct FontCache {
    std::shared_mutex mutex;
    std::optional<std::vector<FontInfo>> fonts;
};

FontCache& font_cache() {
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive at once.
    static FontCache cache;
    return cache;
}

constexpr std::array<std::string_view, 5> kGenericFamilies{"serif", "sans-serif", "monospace",
                                                           "cursive", "fantasy"};
// Narrow and wide characters are mixed on purpose: in a proportional font `i` and `W` differ
// clearly, so the comparison fails quickly.
constexpr std::array<char32_t, 5> kTestCharacters{U'i', U'm', U'W', U'.', U'@'};

// These deleters tie each fontconfig object to a `unique_ptr`, so the early returns below release
// what was acquired. A `unique_ptr` does not call its deleter for null, so a failed creation needs
// no special care.
struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;
using ObjectSetPtr = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;

// A null result means that no usable configuration could be loaded. With a file given, the system
// configuration is left out entirely, so only fonts that the file names are found.
ConfigPtr load_config(const FontSource& source) {
    if (!source.config_file)
        return ConfigPtr(FcInitLoadConfigAndFonts());
    ConfigPtr config(FcConfigCreate());
    if (!config)
        return nullptr;
    const auto* file = reinterpret_cast<const FcChar8*>(source.config_file->c_str());
    if (!FcConfigParseAndLoad(config.get(), file, FcTrue))
        return nullptr;
    // Parsing only records the font directories; this call scans them, and without it the
    // configuration would list no fonts.
    if (!FcConfigBuildFonts(config.get()))
        return nullptr;
    return config;
}

// The set removes duplicates, since many faces share a family, and gives a fixed order. Only the
// first family name of each entry is read, so alternative names, such as translated ones, are not
// listed separately.
std::set<std::string> family_names(FcConfig* config) {
    std::set<std::string> names;
    PatternPtr pattern(FcPatternCreate());
    ObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    if (!pattern || !objects)
        return names;
    FontSetPtr fonts(FcFontList(config, pattern.get(), objects.get()));
    if (!fonts)
        return names;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
            names.emplace(reinterpret_cast<const char*>(family));
    }
    return names;
}

/// The family that fontconfig's matching picks first for a generic name.
std::optional<std::string> resolve_generic(FcConfig* config, const std::string& generic) {
    PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(generic.c_str())));
    if (!pattern)
        return std::nullopt;
    // `FcFontMatch` expects both substitutions to have been made first: the configuration's rules,
    // which map generic names to real families, and then the defaults for whatever is still unset.
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(config, pattern.get(), &result));
    if (!match)
        return std::nullopt;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch || !family)
        return std::nullopt;
    // The string belongs to `match`, so it is copied before that pattern is destroyed on return.
    return std::string(reinterpret_cast<const char*>(family));
}

struct Face {
    std::string file;
    int index = 0;
    FaceTraits traits;
};

// Listing by family returns only fonts that carry that name, unlike matching, which falls back to
// another font. An unknown family therefore gives an empty list.
std::vector<Face> faces_of(FcConfig* config, const std::string& family) {
    std::vector<Face> faces;
    PatternPtr pattern(FcPatternCreate());
    ObjectSetPtr objects(
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_SLANT, FC_WEIGHT, FC_WIDTH, nullptr));
    if (!pattern || !objects)
        return faces;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FontSetPtr set(FcFontList(config, pattern.get(), objects.get()));
    if (!set)
        return faces;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
            continue;
        // Fontconfig leaves the output variable alone when a property is missing, so the values
        // set beforehand (index 0, roman, regular, normal width) serve as defaults.
        Face face;
        face.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(font, FC_INDEX, 0, &face.index);
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        // The order matters: `filter_style` takes the smallest number as the best, so upright
        // comes before oblique and oblique before italic.
        face.traits.style = slant == FC_SLANT_ROMAN ? 0 : slant == FC_SLANT_OBLIQUE ? 1 : 2;
        double weight = FC_WEIGHT_REGULAR;
        FcPatternGetDouble(font, FC_WEIGHT, 0, &weight);
        // Fontconfig has its own weight scale, on which regular is 80; the conversion gives 400,
        // the scale that `pick_weight` works on. Widths need no conversion, as fontconfig's normal
        // is already 100.
        face.traits.weight = FcWeightToOpenTypeDouble(weight);
        double width = FC_WIDTH_NORMAL;
        FcPatternGetDouble(font, FC_WIDTH, 0, &width);
        face.traits.stretch = width;
        faces.push_back(std::move(face));
    }
    return faces;
}

// Nothing is returned only when the face cannot be opened. Characters that cannot be loaded are
// skipped, so the list may be shorter than the test set or even empty.
std::optional<std::vector<float>> measure_advances(FT_Library library, const Face& face) {
    FT_Face ft_face = nullptr;
    if (FT_New_Face(library, face.file.c_str(), face.index, &ft_face) != 0)
        return std::nullopt;
    std::vector<float> advances;
    for (const char32_t c : kTestCharacters) {
        const FT_UInt glyph = FT_Get_Char_Index(ft_face, c);
        // Glyph 0 is the font's placeholder for missing characters; measuring it would compare the
        // box's width instead of the character's.
        if (glyph == 0)
            continue;
        if (FT_Load_Glyph(ft_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
            continue;
        // With FT_LOAD_NO_SCALE the advance is in font units.
        advances.push_back(std::round(static_cast<float>(ft_face->glyph->advance.x)));
    }
    FT_Done_Face(ft_face);
    return advances;
}

/// Lower-case form for sorting: Unicode lower-casing through the C.UTF-8
/// locale's tables (ASCII only where that locale is missing).
std::string lower_case(std::string_view text) {
    static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    std::string out;
    out.reserve(text.size());
    while (p < end) {
        const std::size_t n = utf8::valid_sequence_length(p, end);
        // Anything that is not a multi-byte sequence is handled one byte at a time: ASCII is
        // lowered and a malformed byte is copied as it is, so a broken name still gets a sort key.
        if (n <= 1) {
            out += static_cast<char>(n == 1 && *p < 0x80 ? std::tolower(*p) : *p);
            ++p;
            continue;
        }
        // The mask strips the length bits from the lead byte: for n = 2 it is 0xFF >> 3 = 0x1F.
        // For É, bytes C3 89, this gives 3, and the loop makes (3 << 6) | 9 = 0xC9. Lower-casing
        // gives 0xE9, which is written back as C3 A9.
        char32_t cp = *p & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (p[k] & 0x3F);
        if (utf8_locale)
            cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8_locale));
        // The output length follows the new code point, not `n`, because lower-casing can change
        // it: the Kelvin sign takes three bytes and its lower-case form `k` takes one.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        p += n;
    }
    return out;
}

/// Indices of the faces whose stretch CSS chooses for "normal".
std::vector<std::size_t> filter_stretch(const std::vector<FaceTraits>& faces,
                                        const std::vector<std::size_t>& candidates) {
    constexpr double normal = 100;
    std::optional<double> best;
    for (const auto i : candidates) {
        const double s = faces[i].stretch;
        if (!best) {
            best = s;
            continue;
        }
        const double b = *best;
        // Normal itself, else the closest narrower, else the closest wider.
        const auto rank = [&](double v) { return v == normal ? 0 : v < normal ? 1 : 2; };
        // With widths 75, 87.5 and 125, the first two rank 1 and 125 ranks 2; 87.5 wins because it
        // is 12.5 from normal and 75 is 25 away.
        if (rank(s) < rank(b) ||
            (rank(s) == rank(b) && std::abs(s - normal) < std::abs(b - normal)))
            best = s;
    }
    // Exact comparison works here because `best` is a copy of one of these same values. All faces
    // of that width stay in for the next steps.
    std::vector<std::size_t> out;
    for (const auto i : candidates)
        if (best && faces[i].stretch == *best)
            out.push_back(i);
    return out;
}

std::vector<std::size_t> filter_style(const std::vector<FaceTraits>& faces,
                                      const std::vector<std::size_t>& candidates) {
    // Starts above the largest style value, 2, so any candidate replaces it; without candidates
    // the result is empty.
    int best = 3;
    for (const auto i : candidates)
        best = std::min(best, faces[i].style);
    std::vector<std::size_t> out;
    for (const auto i : candidates)
        if (faces[i].style == best)
            out.push_back(i);
    return out;
}

std::optional<std::size_t> pick_weight(const std::vector<FaceTraits>& faces,
                                       const std::vector<std::size_t>& candidates) {
    // 400, then up to 500, then lighter (heaviest first), then heavier (lightest first).
    const auto rank = [](double w) -> std::pair<int, double> {
        if (w == 400)
            return {0, 0};
        if (w > 400 && w <= 500)
            return {1, w};
        if (w < 400)
            return {2, -w};
        return {3, w};
    };
    // Pairs compare by group first, then by the second value, negated for light weights so that
    // the heaviest sorts first. Weights 300, 500 and 700 rank {2,-300}, {1,500} and {3,700}, so
    // 500 wins. On a tie the earlier face stays.
    std::optional<std::size_t> best;
    for (const auto i : candidates)
        if (!best || rank(faces[i].weight) < rank(faces[*best].weight))
            best = i;
    return best;
}

}  // namespace

// A single advance would always equal itself and prove nothing. Measured values arrive rounded to
// whole font units, so the tolerance amounts to equality: 600 and 601 already fail.
bool advances_are_monospace(const std::vector<float>& advances) {
    if (advances.size() < 2)
        return false;
    return std::all_of(advances.begin(), advances.end(),
                       [&](float a) { return std::fabs(a - advances.front()) < 0.01f; });
}

void sort_by_family(std::vector<FontInfo>& fonts) {
    std::vector<std::pair<std::string, FontInfo>> keyed;
    keyed.reserve(fonts.size());
    // Each key is computed once instead of in every comparison. `std::move` only casts here, so
    // `lower_case` still reads the family before the pair takes the font over.
    for (auto& font : fonts)
        keyed.emplace_back(lower_case(font.family), std::move(font));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    fonts.clear();
    for (auto& [key, font] : keyed)
        fonts.push_back(std::move(font));
}

std::optional<std::size_t> choose_normal_face(const std::vector<FaceTraits>& faces) {
    std::vector<std::size_t> candidates(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i)
        candidates[i] = i;
    // Width is settled before style, as CSS does it. Given an upright face of width 75 and an
    // italic one of width 100, only the italic survives the first filter and index 1 is chosen.
    // The lists hold indices into `faces` throughout, so the answer needs no translation.
    candidates = filter_style(faces, filter_stretch(faces, candidates));
    return pick_weight(faces, candidates);
}

std::vector<FontInfo> enumerate_monospace_fonts(const FontSource& source) {
    std::vector<FontInfo> result;
    const ConfigPtr config = load_config(source);
    if (!config)
        return result;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return result;

    std::set<std::string> listed;
    for (const std::string& family : family_names(config.get())) {
        if (listed.count(family) > 0)
            continue;
        // A generic name is measured through the real family it resolves to, but is still listed
        // under the generic name.
        std::string lookup = family;
        if (std::find(kGenericFamilies.begin(), kGenericFamilies.end(), family) !=
            kGenericFamilies.end()) {
            auto chosen = resolve_generic(config.get(), family);
            if (!chosen)
                continue;
            lookup = std::move(*chosen);
        }
        const std::vector<Face> faces = faces_of(config.get(), lookup);
        if (faces.empty())
            continue;
        std::vector<FaceTraits> traits;
        traits.reserve(faces.size());
        for (const auto& face : faces)
            traits.push_back(face.traits);
        const auto chosen = choose_normal_face(traits);
        if (!chosen)
            continue;
        const auto advances = measure_advances(library, faces[*chosen]);
        // Unreadable files and families lacking most test characters drop out here, without ending
        // the pass.
        if (!advances || !advances_are_monospace(*advances))
            continue;
        listed.insert(family);
        result.push_back(FontInfo{"'" + family + "', monospace", family});
    }
    FT_Done_FreeType(library);
    sort_by_family(result);
    return result;
}

// Blocks the calling thread until the pass is done, so it must not be called from a blocking-pool
// thread: the task could then wait for the very thread that waits for it. Two calls may enumerate
// at once, and the later store wins.
Result<std::vector<FontInfo>> list_monospace_fonts(runtime::Runtime& runtime, Refresh refresh,
                                                   const FontSource& source) {
    if (refresh == Refresh::UseCache) {
        if (auto cached = cached_monospace_fonts())
            return std::move(*cached);
    }
    // The enumeration may take seconds: it runs on the blocking pool so that
    // no runtime worker is held up by font files.
    // The task owns the promise: dropped unrun by a stopping pool, it breaks
    // the promise and the wait below ends with an error.
    std::promise<std::vector<FontInfo>> promise;
    // The future has to be taken first, since the next statement moves the promise into the task.
    auto future = promise.get_future();
    boost::asio::post(runtime.blocking_pool(), [promise = std::move(promise), source]() mutable {
        // An exception is carried over to the waiting thread; leaving the handler, it would escape
        // into the pool thread instead.
        try {
            promise.set_value(enumerate_monospace_fonts(source));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    std::vector<FontInfo> fonts;
    try {
        fonts = future.get();
    } catch (const std::future_error& e) {
        return Err{"Failed to enumerate fonts: " + std::string(e.what())};
    } catch (const std::exception& e) {
        return Err{"Failed to enumerate fonts: " + std::string(e.what())};
    }
    // Reached only on success, so a failed refresh leaves the previous list in the cache.
    store_monospace_fonts(fonts);
    return fonts;
}

// Returns a copy made under the shared lock, so a later store cannot change the list that the
// caller holds.
std::optional<std::vector<FontInfo>> cached_monospace_fonts() {
    auto& cache = font_cache();
    std::shared_lock lock(cache.mutex);
    return cache.fonts;
}

void store_monospace_fonts(const std::vector<FontInfo>& fonts) {
    auto& cache = font_cache();
    std::unique_lock lock(cache.mutex);
    cache.fonts = fonts;
}

}  // namespace tarnwick::commands::font
