#pragma once
// Grok patterns compiled over Oniguruma. A pattern's references are expanded
// from a definition table (layers of definitions over the default library),
// aliases become captures, and the result is compiled once per distinct
// definition text and cached.

#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log_parser/named_pattern.hpp"
#include "util/result.hpp"

struct re_pattern_buffer;
struct re_registers;
struct OnigMatchParamStruct;
using OnigRegion = re_registers;
using OnigMatchParam = OnigMatchParamStruct;

namespace tarnwick::log_parser::grok {

/// The definitions a pattern may use besides the default library, weakest
/// first; within a layer a later definition replaces an earlier one.
/// Definitions with an empty name or expression do not count.
using DefinitionLayers = std::span<const std::span<const NamedPattern>>;

class CompiledGrok {
  public:
    CompiledGrok(re_pattern_buffer* regex, std::vector<std::string> aliases,
                 std::vector<std::vector<int>> groups, std::vector<std::string> required);
    CompiledGrok(const CompiledGrok&) = delete;
    CompiledGrok& operator=(const CompiledGrok&) = delete;
    ~CompiledGrok();

    /// Searches `input` for the first match; on a match, each alias that took
    /// part, in a result arena of its own (see result_arena.hpp).
    std::optional<boost::json::object> search(std::string_view input) const;

    /// Whether the pattern matches anywhere in `input`.
    bool matches(std::string_view input) const;

    /// Capture names, sorted.
    const std::vector<std::string>& aliases() const { return aliases_; }
    const std::vector<std::string>& required_literals() const { return required_; }

  private:
    /// False when the input cannot hold the required literals in order; else
    /// the last byte offset at which a match can start.
    bool start_bound(std::string_view input, std::size_t& last_start) const;
    /// The leftmost match starting at or before `last_start`: its offset, or
    /// a negative engine code.
    int find(std::string_view input, std::size_t last_start, OnigRegion* region,
             OnigMatchParam* search, OnigMatchParam* per_start) const;

    re_pattern_buffer* regex_;
    std::vector<std::string> aliases_;
    std::vector<std::vector<int>> groups_;  // group numbers of each alias
    boost::json::object fields_;            // each alias, in order, with a null value
    std::vector<std::string> required_;
};

using CompileResult = Result<std::shared_ptr<const CompiledGrok>, std::string>;

/// Whether lines of the pattern text that look like definitions
/// ("NAME expression") are taken as inline definitions, the strongest layer.
enum class InlineDefinitions { Extract, Ignore };

/// Compiles `pattern` with the given definitions; the error is the grok
/// compiler's text. Cached by the full definition text.
CompileResult compile(std::string_view pattern, DefinitionLayers layers,
                      InlineDefinitions inline_definitions = InlineDefinitions::Ignore);

/// The same as a reference, valid until this thread's next call to
/// `compile` or `compiled`: the per-line path, which takes no lock and copies
/// no shared pointer once the pattern is among the thread's recent ones.
const CompileResult& compiled(std::string_view pattern, DefinitionLayers layers,
                              InlineDefinitions inline_definitions);

/// The expanded Oniguruma expression of `pattern` (for tests and messages).
Result<std::string, std::string> expand(std::string_view pattern, DefinitionLayers layers);

/// The retry limit of every search: high enough for every default
/// definition on its usual lines, low enough that no pattern stalls a worker.
inline constexpr unsigned long kSearchRetryLimit = 1'000'000;

}  // namespace tarnwick::log_parser::grok
