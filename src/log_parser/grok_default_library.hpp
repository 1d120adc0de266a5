#pragma once
// The default grok definitions, embedded at build time.

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace tarnwick::log_parser::grok {

struct DefaultDefinition {
    const char* name;
    const char* pattern;
};

// Defined in the generated grok_default_library.cpp, sorted by name.
extern const DefaultDefinition kDefaultLibrary[];
extern const std::size_t kDefaultLibrarySize;

/// The default definitions by name.
const std::unordered_map<std::string_view, std::string_view>& default_library();

}  // namespace tarnwick::log_parser::grok
