#pragma once
// The ".grok" text form of a pattern pack: one named definition per line,
// "#" comments carrying the pack's name and description.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log_parser/grok_pattern_pack.hpp"
#include "log_parser/named_pattern.hpp"

namespace tarnwick::storage::grok_library_store {

struct ParsedGrokFile {
    std::string name;
    std::optional<std::string> description;
    std::vector<log_parser::NamedPattern> patterns;
};

/// Reads a file's text; without a "Pack:" or "Name:" header the name comes
/// from `file_name`. Lines that are neither comments nor definitions are skipped.
ParsedGrokFile parse_grok_file(std::string_view text, std::string_view file_name);

/// The file text of `pack`, with no line break after the last line.
std::string format_grok_file(const log_parser::GrokPatternPack& pack);

/// The file-name stem of a pack's export; "patterns" when nothing is left.
std::string slugify(std::string_view name);

}  // namespace tarnwick::storage::grok_library_store
