#pragma once
// Storage for one parse result built at once: its keys and long strings come
// from one block instead of an allocation each, and the block lives exactly
// as long as the values that use it.

#include <boost/json/storage_ptr.hpp>

namespace tarnwick::log_parser {

/// A fresh shared arena for one result. Its first block comes with it in a
/// single allocation; what does not fit there spills into further blocks.
/// Nothing is freed before the last value using it goes, so it suits values
/// that are built, handed on and dropped, not ones edited at length.
boost::json::storage_ptr make_result_arena();

}  // namespace tarnwick::log_parser
