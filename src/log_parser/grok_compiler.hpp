#pragma once
// Grok patterns compiled over Oniguruma. A pattern's references are expanded
// from a definition table (layers of definitions over the default library),
// aliases become captures, and the result is compiled once per distinct
// definition text and cached.

#include <atomic>
#include <boost/json/object.hpp>
#include <chrono>
#include <memory>
#include <mutex>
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
    /// `expression` is what `regex` was compiled from, and `repeated_size`
    /// its size with every counted repetition written out (pattern_bounds.hpp).
    CompiledGrok(re_pattern_buffer* regex, std::vector<std::string> aliases,
                 std::vector<std::vector<int>> groups, std::vector<std::string> required,
                 std::string expression, std::uint64_t repeated_size);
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
             OnigMatchParam* search, OnigMatchParam* per_start, OnigMatchParam* timed) const;
    /// The engine's search of the whole input; one that could take long
    /// looks at the clock at every start position it tries.
    int search_all(std::string_view input, OnigRegion* region, OnigMatchParam* search,
                   OnigMatchParam* timed) const;
    /// The expression behind a callout that runs before every attempt, made
    /// the first time a search needs it; null if it does not compile.
    re_pattern_buffer* timed_regex() const;

    re_pattern_buffer* regex_;
    std::vector<std::string> aliases_;
    std::vector<std::vector<int>> groups_;  // group numbers of each alias
    boost::json::object fields_;            // each alias, in order, with a null value
    std::vector<std::string> required_;
    std::string expression_;
    std::uint64_t repeated_size_;
    mutable std::once_flag timed_once_;
    mutable re_pattern_buffer* timed_ = nullptr;
    mutable std::atomic<bool> gave_up_once_{false};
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

/// The compiler's error when `pattern` with these definitions passes one of
/// the limits of pattern_bounds.hpp (its length, expanded or not, nesting,
/// captures, repetition), or nothing. Other faults, such as a name that is
/// not defined, are not looked for.
std::optional<std::string> bound_error(std::string_view pattern, DefinitionLayers layers,
                                       InlineDefinitions inline_definitions);

/// The expanded Oniguruma expression of `pattern` (for tests and messages).
Result<std::string, std::string> expand(std::string_view pattern, DefinitionLayers layers);

/// The retry limit of every search: high enough for every default
/// definition on its usual lines, low enough that backtracking alone never
/// stalls a worker.
inline constexpr unsigned long kSearchRetryLimit = 1'000'000;

/// A search still running after this gives up and counts as no match. The
/// retry limit bounds backtracking, but not the straight work of trying a
/// long line's every start position against a large pattern: "a{1000}b" on
/// a 1 MiB line of "a" takes seconds without a single retry. Only searches
/// whose input and pattern together could take that long watch the clock.
inline constexpr std::chrono::milliseconds kSearchTimeBudget{50};

}  // namespace tarnwick::log_parser::grok
