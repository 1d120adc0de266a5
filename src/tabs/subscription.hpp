#pragma once
// What a tab records of each source it receives from.

#include "log_source.hpp"

namespace tarnwick::tabs {

/// The source a tab is subscribed to; equal types are the same source.
using Subscription = source_manager::LogSourceType;

}  // namespace tarnwick::tabs
