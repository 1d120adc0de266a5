#pragma once
// A 64-bit summary of which (member name, string value) pairs a stored
// entry's parsed fields hold, kept beside its text. A query that requires
// `name = "text"` skips every entry whose summary lacks that pair's bits
// without reading the entry at all; a summary can only say "maybe".

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string_view>

#include "log_store_tape.hpp"

namespace tarnwick::log_store {

/// Strings longer than this are not summarised (a query for one cannot use
/// the summary).
inline constexpr std::size_t kSignatureMaxText = 64;

/// Summaries of more pairs than this would say "maybe" to nearly anything.
inline constexpr std::size_t kSignatureMaxPairs = 48;

/// A summary that lets every query through.
inline constexpr std::uint64_t kSignatureAll = ~std::uint64_t{0};

/// The two bits of one pair.
std::uint64_t pair_bits(std::string_view name, std::string_view text);

/// The summary of every member, at any depth and inside arrays, whose value
/// is a string of at most `kSignatureMaxText` bytes.
std::uint64_t member_signature(const boost::json::value& fields);
/// The same of a stored tape.
std::uint64_t member_signature(tape::Value fields);

/// The summary of a stored entry: of its parsed fields ("Json"."value" or
/// "Structured"."fields"), the only values field comparisons read.
std::uint64_t entry_signature(const boost::json::value& entry);

}  // namespace tarnwick::log_store
