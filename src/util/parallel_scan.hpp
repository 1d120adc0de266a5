#pragma once
// A scan over many stored entries (a query over a full tab, its field
// summary) cut into a few runs that threads of their own go through side by
// side. Small scans stay on the caller's thread.

#include <cstddef>
#include <functional>

namespace tarnwick::util {

/// Entries per run below which a scan is not cut up.
inline constexpr std::size_t kParallelScanRun = 16384;

/// Calls `scan(part, begin, end)` for the parts of [0, n) (at most `max_parts`
/// of them, in order, each at least `kParallelScanRun` long); part 0 on the
/// calling thread, the rest on threads of their own, and returns once all
/// are done, rethrowing the first exception any of them threw. Returns the
/// number of parts.
std::size_t parallel_scan(std::size_t n, std::size_t max_parts,
                          const std::function<void(std::size_t, std::size_t, std::size_t)>& scan);

/// The parts a scan of `n` entries is cut into.
std::size_t scan_parts(std::size_t n, std::size_t max_parts);

}  // namespace tarnwick::util
