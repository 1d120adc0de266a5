#pragma once
// The installed monospace font families for the font setting, measured with
// fontconfig and FreeType and kept in a process-wide cache.

#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace tarnwick::commands::font {

struct FontInfo {
    /// A CSS font-family value: 'Family', monospace
    std::string name;
    std::string family;
};

/// Where fontconfig takes its configuration from: the system's, or one file
/// (tests use a fixture configuration with fixture fonts).
struct FontSource {
    std::optional<std::string> config_file;
};

/// Lists every family, measures the face that best matches normal style,
/// weight 400 and normal stretch, and keeps the families whose test glyphs
/// share one advance. Never fails: what it cannot read it leaves out. Slow
/// on systems with many fonts: run it on the blocking pool.
std::vector<FontInfo> enumerate_monospace_fonts(const FontSource& source = {});

enum class Refresh { UseCache, Force };

/// The command: the cached list unless `refresh` forces a new enumeration,
/// which runs on the runtime's blocking pool while the calling worker waits.
Result<std::vector<FontInfo>> list_monospace_fonts(runtime::Runtime& runtime, Refresh refresh,
                                                   const FontSource& source = {});

/// The process-wide cache: empty until the first enumeration, never cleared.
std::optional<std::vector<FontInfo>> cached_monospace_fonts();
void store_monospace_fonts(const std::vector<FontInfo>& fonts);

// Pure steps of the enumeration, exposed for their tests.

/// Monospace when at least two advances were measured and each differs from
/// the first by less than 0.01.
bool advances_are_monospace(const std::vector<float>& advances);

/// Sorts by the family's lower-case form, keeping the order of equal forms.
void sort_by_family(std::vector<FontInfo>& fonts);

struct FaceTraits {
    /// 0 normal, 1 oblique, 2 italic.
    int style = 0;
    /// CSS weight, 1 to 1000.
    double weight = 400;
    /// Width in percent of normal (100).
    double stretch = 100;
};

/// The index of the face that the CSS font-matching rules choose for normal
/// style, weight 400 and normal stretch; nothing for an empty list.
std::optional<std::size_t> choose_normal_face(const std::vector<FaceTraits>& faces);

}  // namespace tarnwick::commands::font

namespace tarnwick::json {

template <>
struct Record<commands::font::FontInfo> {
    using F = commands::font::FontInfo;
    static constexpr std::string_view name = "FontInfo";
    static constexpr auto fields =
        std::make_tuple(field("name", &F::name), field("family", &F::family));
};

}  // namespace tarnwick::json
