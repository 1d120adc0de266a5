/*
 * Gives out compiled RE2 patterns, either built afresh or taken from the parsers' shared cache,
 * and turns a failed compilation into null in both cases.
 */
#include "search/regex_cache.hpp"

#include <re2/re2.h>

#include "log_parser/regex.hpp"

namespace tarnwick::search {

std::shared_ptr<const re2::RE2> compile_regex(std::string_view pattern) {
    re2::RE2::Options options;
    // RE2 logs bad patterns by default; here null is the only report.
    options.set_log_errors(false);
    options.set_max_mem(log_parser::regex::kEngineMemoryBudget);
    auto re =
        std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!re->ok())
        return nullptr;
    return re;
}

std::shared_ptr<const re2::RE2> cached_regex(std::string_view pattern) {
    auto compiled = log_parser::regex::compile(pattern);
    if (!compiled)
        return nullptr;
    return *compiled;
}

}  // namespace tarnwick::search
