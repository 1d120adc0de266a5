#include "log_parser/grok_compiler.hpp"

#include <oniguruma.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>

#include "log_parser/grok_default_library.hpp"
#include "log_parser/inline_patterns.hpp"
#include "log_parser/pattern_bounds.hpp"
#include "log_parser/regex_outline.hpp"
#include "log_parser/result_arena.hpp"
#include "util/bounded_cache.hpp"
#include "util/recent_slots.hpp"
#include "util/utf8.hpp"

namespace tarnwick::log_parser::grok {

namespace {

constexpr int kRecursionLimit = 1024;
// An expansion this long is refused: definitions that each use the next one
// twice would otherwise grow without bound.
constexpr std::size_t kMaxExpandedBytes = kMaxPatternBytes;
constexpr std::string_view kAliasPrefix = "_tw";
// A search whose input bytes times the pattern's repeated size stays under
// this (some 40 ms of the engine's straight work) runs without the clock.
constexpr std::uint64_t kUntimedSearchSteps = std::uint64_t{1} << 23;
// Attempts between two looks at the clock.
constexpr unsigned kAttemptsPerClockCheck = 16;

void initialise_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

std::string unexpected(std::string_view detail) {
    return "Something unexpected happened during the compilation phase: " + quoted(detail);
}

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

/// A reference %{NAME}, %{NAME:alias} or %{NAME:alias:type} at `at`.
struct Reference {
    std::string_view name;
    std::string_view alias;
    std::size_t length = 0;
};

bool read_reference(std::string_view text, std::size_t at, Reference& ref) {
    std::size_t i = at + 2;
    const std::size_t name_start = i;
    while (i < text.size() && is_name_char(text[i]))
        ++i;
    if (i == name_start || i >= text.size())
        return false;
    ref.name = text.substr(name_start, i - name_start);
    ref.alias = {};
    if (text[i] == ':') {
        const std::size_t alias_start = ++i;
        while (i < text.size() && text[i] != ':' && text[i] != '}')
            ++i;
        ref.alias = text.substr(alias_start, i - alias_start);
        if (i < text.size() && text[i] == ':') {  // a type, which is not applied
            ++i;
            while (i < text.size() && text[i] != '}')
                ++i;
        }
    }
    if (i >= text.size() || text[i] != '}')
        return false;
    ref.length = i + 1 - at;
    return true;
}

class Expander {
  public:
    explicit Expander(DefinitionLayers layers) : layers_(layers) {}

    Result<std::string, std::string> run(std::string_view pattern) {
        std::string out;
        TARNWICK_TRY(expand(pattern, 0, out));
        return out;
    }

    std::vector<std::string> aliases;
    /// Whether expanding stopped at the limit of the expanded length.
    bool too_long = false;

  private:
    const std::string_view* lookup(std::string_view name) {
        for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer)
            for (auto d = layer->rbegin(); d != layer->rend(); ++d)
                if (!d->name.empty() && !d->pattern.empty() && d->name == name) {
                    found_ = d->pattern;
                    return &found_;
                }
        const auto& defaults = default_library();
        if (auto it = defaults.find(name); it != defaults.end())
            return &it->second;
        return nullptr;
    }

    Result<void, std::string> expand(std::string_view text, int depth, std::string& out) {
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t at = text.find("%{", i);
            if (at == std::string_view::npos) {
                out.append(text.substr(i));
                break;
            }
            out.append(text.substr(i, at - i));
            Reference ref;
            if (!read_reference(text, at, ref)) {
                out.append("%{");
                i = at + 2;
                continue;
            }
            i = at + ref.length;
            const std::string_view* expr = lookup(ref.name);
            if (!expr)
                return Err{"The given pattern definition name " + quoted(ref.name) +
                           " could not be found in the definition map"};
            const bool cycle = std::find(stack_.begin(), stack_.end(), ref.name) != stack_.end();
            if (depth >= kRecursionLimit || cycle)
                return Err{"Recursion while compiling reached the limit of " +
                           std::to_string(kRecursionLimit)};
            if (ref.alias.empty()) {
                out.append("(?:");
            } else {
                out.append("(?<").append(kAliasPrefix).append(std::to_string(aliases.size()));
                out.push_back('>');
                aliases.emplace_back(ref.alias);
            }
            const std::string_view body = *expr;  // `found_` may be reused below
            stack_.push_back(ref.name);
            auto r = expand(body, depth + 1, out);
            stack_.pop_back();
            if (!r)
                return r;
            out.push_back(')');
            if (out.size() > kMaxExpandedBytes) {
                too_long = true;
                return Err{unexpected("The expanded pattern is longer than " +
                                      std::to_string(kMaxExpandedBytes) + " bytes")};
            }
        }
        return ok;
    }

    DefinitionLayers layers_;
    std::string_view found_;
    std::vector<std::string_view> stack_;
};

/// The capture name of a group: an alias we generated, or a group the
/// pattern names itself.
std::string_view capture_name(std::string_view group, const std::vector<std::string>& aliases) {
    if (group.size() > kAliasPrefix.size() &&
        group.substr(0, kAliasPrefix.size()) == kAliasPrefix) {
        std::size_t n = 0;
        bool digits = true;
        for (char c : group.substr(kAliasPrefix.size())) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        if (digits && n < aliases.size())
            return aliases[n];
    }
    return group;
}

std::optional<std::string> length_error(std::string_view pattern) {
    if (pattern.size() > kMaxPatternBytes)
        return unexpected("The pattern is longer than the limit of " +
                          std::to_string(kMaxPatternBytes) + " bytes");
    return std::nullopt;
}

CompileResult compile_uncached(std::string_view pattern, DefinitionLayers layers) {
    if (auto refused = length_error(pattern))
        return Err{std::move(*refused)};
    Expander expander(layers);
    auto expanded = expander.run(pattern);
    if (!expanded)
        return Err{std::move(expanded).error()};
    if (expanded->empty())
        return Err{"The given pattern " + quoted(pattern) +
                   " ended up compiling into an empty regex"};
    // Before the outline and the engine, both of which recurse on nesting.
    PatternShape shape;
    if (auto refused = pattern_bound_error(*expanded, RegexDialect::Oniguruma, &shape))
        return Err{unexpected(*refused)};

    const RegexOutline outline = outline_regex(*expanded);
    // Groups under one capture name must lie in exclusive branches.
    std::map<std::string_view, std::vector<const RegexOutline::NamedGroup*>> by_name;
    for (const auto& g : outline.named_groups)
        by_name[capture_name(g.name, expander.aliases)].push_back(&g);
    for (const auto& [name, list] : by_name)
        for (std::size_t a = 0; a < list.size(); ++a)
            for (std::size_t b = a + 1; b < list.size(); ++b)
                if (can_coexist(*list[a], *list[b]))
                    return Err{unexpected("Alias " + std::string(name) + " already exists")};

    initialise_oniguruma();
    regex_t* regex = nullptr;
    OnigErrorInfo info{};
    const auto* begin = reinterpret_cast<const OnigUChar*>(expanded->data());
    const int rc = onig_new(&regex, begin, begin + expanded->size(), ONIG_OPTION_NONE,
                            ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
    if (rc != ONIG_NORMAL) {
        OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
        onig_error_code_to_str(message, rc, &info);
        return Err{"The given regex " +
                   quoted("Regex compilation failed: " +
                          std::string(reinterpret_cast<const char*>(message)) + ":\n" + *expanded) +
                   " failed compilation in the underlying engine"};
    }

    struct Collect {
        const std::vector<std::string>* aliases;
        std::map<std::string, std::vector<int>, std::less<>> groups;
    } collect{&expander.aliases, {}};
    onig_foreach_name(
        regex,
        [](const OnigUChar* name, const OnigUChar* name_end, int count, int* numbers, regex_t*,
           void* arg) -> int {
            auto* c = static_cast<Collect*>(arg);
            const std::string_view group(reinterpret_cast<const char*>(name),
                                         static_cast<std::size_t>(name_end - name));
            auto& list = c->groups[std::string(capture_name(group, *c->aliases))];
            list.insert(list.end(), numbers, numbers + count);
            return 0;
        },
        &collect);
    std::vector<std::string> names;
    std::vector<std::vector<int>> groups;
    for (auto& [name, numbers] : collect.groups) {
        std::sort(numbers.begin(), numbers.end());
        names.push_back(name);
        groups.push_back(std::move(numbers));
    }
    return std::shared_ptr<const CompiledGrok>(std::make_shared<CompiledGrok>(
        regex, std::move(names), std::move(groups), outline.required_literals, std::move(*expanded),
        shape.repeated_size));
}

/// Whether a compilation needs more than the pattern text as its key.
bool needs_full_key(std::string_view pattern, DefinitionLayers layers, InlineDefinitions mode) {
    if (mode == InlineDefinitions::Extract || (!pattern.empty() && pattern[0] == '\0'))
        return true;
    for (const auto& layer : layers)
        if (!layer.empty())
            return true;
    return false;
}

/// The full definition text that decides a compilation, piece by piece. A
/// pattern used with no definitions of its own is its own key; other keys
/// start with a NUL so the two never meet.
template <class Put>
void write_key(std::string_view pattern, DefinitionLayers layers, InlineDefinitions mode,
               Put&& put) {
    const auto counted = [&](std::string_view s) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, s.size()).ptr;
        put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        put(std::string_view(":"));
        put(s);
    };
    put(std::string_view(mode == InlineDefinitions::Extract ? "\0x" : "\0i", 2));
    for (const auto& layer : layers) {
        put(std::string_view("["));
        for (const auto& d : layer) {
            counted(d.name);
            counted(d.pattern);
        }
        put(std::string_view("]"));
    }
    counted(pattern);
}

BoundedCache<CompileResult>& cache() {
    static BoundedCache<CompileResult> instance(512);
    return instance;
}

/// One of the compilations a thread used last. It keeps the inputs
/// themselves rather than the cache key built from them: equal inputs make
/// equal keys, and comparing them a definition at a time costs a few compares
/// of whole strings per line, not a pass over every byte of the key.
struct RecentCompilation {
    InlineDefinitions mode = InlineDefinitions::Ignore;
    std::string pattern;
    std::vector<std::vector<NamedPattern>> layers;
    std::shared_ptr<const CompileResult> entry;

    bool is_for(std::string_view p, DefinitionLayers l, InlineDefinitions m) const {
        const auto same = [](std::span<const NamedPattern> a, const auto& b) {
            return std::ranges::equal(a, b);
        };
        return m == mode && p == pattern && std::ranges::equal(l, layers, same);
    }

    void assign(std::string_view p, DefinitionLayers l, InlineDefinitions m,
                std::shared_ptr<const CompileResult> e) {
        mode = m;
        pattern.assign(p);
        layers.resize(l.size());
        for (std::size_t i = 0; i < l.size(); ++i)
            layers[i].assign(l[i].begin(), l[i].end());
        entry = std::move(e);
    }
};

// At most this many start positions are tried one by one; beyond that the
// engine's own search runs.
constexpr std::size_t kMaxTriedStarts = 16;

OnigMatchParam* new_param(unsigned long in_match, unsigned long in_search) {
    OnigMatchParam* p = onig_new_match_param();
    onig_initialize_match_param(p);
    onig_set_retry_limit_in_match_of_match_param(p, in_match);
    onig_set_retry_limit_in_search_of_match_param(p, in_search);
    return p;
}

/// The deadline of one timed search, which its callout checks.
struct SearchClock {
    std::chrono::steady_clock::time_point deadline;
    unsigned attempts = 0;
    bool expired = false;
};

int check_clock(OnigCalloutArgs*, void* user_data) {
    auto* clock = static_cast<SearchClock*>(user_data);
    if (clock == nullptr || ++clock->attempts % kAttemptsPerClockCheck != 0)
        return ONIG_CALLOUT_SUCCESS;
    if (std::chrono::steady_clock::now() <= clock->deadline)
        return ONIG_CALLOUT_SUCCESS;
    clock->expired = true;
    return ONIG_ABORT;
}

struct SearchState {
    OnigRegion* region = onig_region_new();
    OnigMatchParam* search = new_param(kSearchRetryLimit, kSearchRetryLimit);
    // The tried starts share the search's budget between them.
    OnigMatchParam* per_start = new_param(kSearchRetryLimit / kMaxTriedStarts, 0);
    OnigMatchParam* timed = [] {
        OnigMatchParam* p = new_param(kSearchRetryLimit, kSearchRetryLimit);
        onig_set_progress_callout_of_match_param(p, check_clock);
        return p;
    }();
    ~SearchState() {
        onig_region_free(region, 1);
        onig_free_match_param(search);
        onig_free_match_param(per_start);
        onig_free_match_param(timed);
    }
};

}  // namespace

CompiledGrok::CompiledGrok(re_pattern_buffer* regex, std::vector<std::string> aliases,
                           std::vector<std::vector<int>> groups, std::vector<std::string> required,
                           std::string expression, std::uint64_t repeated_size)
    : regex_(regex),
      aliases_(std::move(aliases)),
      groups_(std::move(groups)),
      required_(std::move(required)),
      expression_(std::move(expression)),
      repeated_size_(repeated_size) {
    fields_.reserve(aliases_.size());
    for (const auto& alias : aliases_)
        fields_.emplace(alias, nullptr);
}

CompiledGrok::~CompiledGrok() {
    onig_free(regex_);
    if (timed_)
        onig_free(timed_);
}

re_pattern_buffer* CompiledGrok::timed_regex() const {
    std::call_once(timed_once_, [this] {
        // The callout before the whole expression runs once per start
        // position the search tries (after its own skipping ahead), and
        // changes no group, name or match.
        const std::string text = "(?{tarnwick})(?:" + expression_ + ")";
        const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
        OnigErrorInfo info{};
        regex_t* regex = nullptr;
        if (onig_new(&regex, begin, begin + text.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8,
                     ONIG_SYNTAX_DEFAULT, &info) == ONIG_NORMAL)
            timed_ = regex;
    });
    return timed_;
}

namespace {

/// The start of the last occurrence of `literal` that ends at or before
/// `limit`, or npos.
std::size_t last_occurrence(std::string_view input, std::string_view literal, std::size_t limit) {
    if (literal.size() > limit)
        return std::string_view::npos;
    const char* const data = input.data();
    const char first = literal.front();
    const std::size_t rest = literal.size() - 1;
    std::size_t span = limit - rest;  // candidate starts lie in [0, span)
    while (span > 0) {
        const auto* hit = static_cast<const char*>(memrchr(data, first, span));
        if (!hit)
            return std::string_view::npos;
        std::size_t k = 0;
        while (k < rest && hit[1 + k] == literal[1 + k])
            ++k;
        if (k == rest)
            return static_cast<std::size_t>(hit - data);
        span = static_cast<std::size_t>(hit - data);
    }
    return std::string_view::npos;
}

/// Where the capture of an alias lies: its first group that took part, or
/// a begin of ONIG_REGION_NOTPOS when none did.
struct Span {
    int begin = ONIG_REGION_NOTPOS;
    int end = 0;
};

Span span_of(const std::vector<int>& groups, const OnigRegion& region) {
    for (int g : groups)
        if (g < region.num_regs && region.beg[g] != ONIG_REGION_NOTPOS)
            return {region.beg[g], region.end[g]};
    return {};
}

}  // namespace

bool CompiledGrok::start_bound(std::string_view input, std::size_t& last_start) const {
    // A match holds the required literals in order, without overlap, at or
    // after its start. Placing each as late as possible, last one first,
    // gives the latest start that leaves room for all of them; when even
    // that fails, nothing can match.
    std::size_t limit = input.size();
    for (auto literal = required_.rbegin(); literal != required_.rend(); ++literal) {
        limit = last_occurrence(input, *literal, limit);
        if (limit == std::string_view::npos)
            return false;
    }
    last_start = limit;
    return true;
}

int CompiledGrok::find(std::string_view input, std::size_t last_start, OnigRegion* region,
                       OnigMatchParam* search, OnigMatchParam* per_start,
                       OnigMatchParam* timed) const {
    const auto* begin = reinterpret_cast<const OnigUChar*>(input.data());
    const auto* end = begin + input.size();
    // When the bound leaves few start positions, trying each of them (at
    // character boundaries, leftmost first, as a search does) spares the
    // engine the failing attempts beyond it. A try that runs out of retries
    // hands over to the plain search, so the result is always the search's.
    if (last_start < kMaxTriedStarts && last_start < input.size()) {
        bool exhausted = false;
        for (std::size_t at = 0; at <= last_start && !exhausted; ++at) {
            if ((static_cast<unsigned char>(input[at]) & 0xC0) == 0x80)
                continue;
            const int r = onig_match_with_param(regex_, begin, end, begin + at, region,
                                                ONIG_OPTION_NONE, per_start);
            if (r >= 0)
                return static_cast<int>(at);
            if (r == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER)
                exhausted = true;
            else if (r != ONIG_MISMATCH)
                return r;
        }
        if (!exhausted)
            return ONIG_MISMATCH;
    }
    return search_all(input, region, search, timed);
}

int CompiledGrok::search_all(std::string_view input, OnigRegion* region, OnigMatchParam* search,
                             OnigMatchParam* timed) const {
    const auto* begin = reinterpret_cast<const OnigUChar*>(input.data());
    const auto* end = begin + input.size();
    const bool long_search =
        static_cast<std::uint64_t>(input.size()) * std::max<std::uint64_t>(repeated_size_, 1) >
        kUntimedSearchSteps;
    regex_t* const timed_regex = long_search ? this->timed_regex() : nullptr;
    if (!timed_regex)
        return onig_search_with_param(regex_, begin, end, begin, end, region, ONIG_OPTION_NONE,
                                      search);
    SearchClock clock{std::chrono::steady_clock::now() + kSearchTimeBudget};
    onig_set_callout_user_data_of_match_param(timed, &clock);
    const int r = onig_search_with_param(timed_regex, begin, end, begin, end, region,
                                         ONIG_OPTION_NONE, timed);
    if (r == ONIG_ABORT && clock.expired) {
        if (!gave_up_once_.exchange(true, std::memory_order_relaxed))
            spdlog::warn(
                "A grok search gave up after {} ms on a line of {} bytes; such lines count as "
                "not matched by this pattern",
                kSearchTimeBudget.count(), input.size());
        return ONIG_MISMATCH;
    }
    return r;
}

std::optional<boost::json::object> CompiledGrok::search(std::string_view text) const {
    // Oniguruma expects well-formed UTF-8 and may read past a truncated
    // sequence; ill-formed bytes are searched as U+FFFD instead.
    std::string repaired;
    if (!utf8::is_valid(text))
        repaired = utf8::to_valid_lossy(text);
    const std::string_view input = repaired.empty() ? text : std::string_view(repaired);
    std::size_t last_start = 0;
    if (!start_bound(input, last_start))
        return std::nullopt;
    thread_local SearchState state;
    const int at =
        find(input, last_start, state.region, state.search, state.per_start, state.timed);
    // A mismatch, an exhausted retry limit or any other engine error: no match.
    if (at < 0)
        return std::nullopt;
    if (aliases_.empty())
        return boost::json::object();
    // Copying a template of all aliases spares the check for duplicate keys
    // of inserting each (the aliases are distinct), and is the better way
    // unless most aliases took no part. The groups are the aliases' (only
    // named groups capture), so counting them is a fair guess; the choice
    // only changes how the same object is built.
    const OnigRegion& region = *state.region;
    const auto groups = static_cast<std::size_t>(region.num_regs > 0 ? region.num_regs - 1 : 0);
    const auto taking_part = static_cast<std::size_t>(std::count_if(
        region.beg + 1, region.beg + 1 + groups, [](int b) { return b != ONIG_REGION_NOTPOS; }));
    const auto text_of = [&](Span span) {
        // The engine's offsets lie within the input.
        return std::string_view(input.data() + span.begin,
                                static_cast<std::size_t>(span.end - span.begin));
    };
    std::optional<boost::json::object> captures;
    if (2 * taking_part >= groups) {
        // Aliases that took no part are taken out again, which keeps the
        // order of the others.
        captures.emplace(fields_, make_result_arena());
        auto field = captures->begin();
        for (const auto& numbers : groups_) {
            const Span span = span_of(numbers, region);
            if (span.begin == ONIG_REGION_NOTPOS) {
                field = captures->stable_erase(field);
                continue;
            }
            const std::string_view value = text_of(span);
            field->value().emplace_string().assign(value.data(), value.size());
            ++field;
        }
    } else {
        captures.emplace(taking_part, make_result_arena());
        for (std::size_t a = 0; a < aliases_.size(); ++a)
            if (const Span span = span_of(groups_[a], region); span.begin != ONIG_REGION_NOTPOS)
                captures->emplace(aliases_[a], text_of(span));
    }
    return captures;
}

bool CompiledGrok::matches(std::string_view text) const {
    std::string repaired;
    if (!utf8::is_valid(text))
        repaired = utf8::to_valid_lossy(text);
    const std::string_view input = repaired.empty() ? text : std::string_view(repaired);
    std::size_t last_start = 0;
    if (!start_bound(input, last_start))
        return false;
    thread_local SearchState state;
    return find(input, last_start, nullptr, state.search, state.per_start, state.timed) >= 0;
}

Result<std::string, std::string> expand(std::string_view pattern, DefinitionLayers layers) {
    return Expander(layers).run(pattern);
}

const CompileResult& compiled(std::string_view pattern, DefinitionLayers layers,
                              InlineDefinitions inline_definitions) {
    thread_local RecentSlots<RecentCompilation> recent;
    if (const auto* hit = recent.find([&](const RecentCompilation& r) {
            return r.is_for(pattern, layers, inline_definitions);
        }))
        return *hit->entry;
    thread_local std::string key;
    std::string_view full_key = pattern;
    if (needs_full_key(pattern, layers, inline_definitions)) {
        key.clear();
        write_key(pattern, layers, inline_definitions,
                  [&](std::string_view piece) { key.append(piece); });
        full_key = key;
    }
    auto entry = cache().get_or_make(full_key, [&] {
        if (inline_definitions == InlineDefinitions::Ignore)
            return std::make_shared<const CompileResult>(compile_uncached(pattern, layers));
        auto split = extract_inline_patterns(pattern);
        std::vector<std::span<const NamedPattern>> all(layers.begin(), layers.end());
        all.emplace_back(split.definitions);
        return std::make_shared<const CompileResult>(compile_uncached(split.pattern, all));
    });
    RecentCompilation& slot = recent.add();
    slot.assign(pattern, layers, inline_definitions, std::move(entry));
    return *slot.entry;
}

CompileResult compile(std::string_view pattern, DefinitionLayers layers,
                      InlineDefinitions inline_definitions) {
    return compiled(pattern, layers, inline_definitions);
}

std::optional<std::string> bound_error(std::string_view pattern, DefinitionLayers layers,
                                       InlineDefinitions inline_definitions) {
    if (inline_definitions == InlineDefinitions::Extract) {
        auto split = extract_inline_patterns(pattern);
        std::vector<std::span<const NamedPattern>> all(layers.begin(), layers.end());
        all.emplace_back(split.definitions);
        return bound_error(split.pattern, all, InlineDefinitions::Ignore);
    }
    if (auto refused = length_error(pattern))
        return refused;
    Expander expander(layers);
    auto expanded = expander.run(pattern);
    if (!expanded) {
        // A name that is not defined (yet) is no limit: it is the
        // compilation's to report, and a definition may still come.
        if (expander.too_long)
            return std::move(expanded).error();
        return std::nullopt;
    }
    if (auto refused = pattern_bound_error(*expanded, RegexDialect::Oniguruma))
        return unexpected(*refused);
    return std::nullopt;
}

}  // namespace tarnwick::log_parser::grok
