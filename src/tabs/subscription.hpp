#pragma once
// What a tab records of each source it receives from.

#include <string>

namespace tarnwick::tabs {

/// The source a tab is subscribed to, compared for equality.
using Subscription = std::string;

}  // namespace tarnwick::tabs
