#pragma once
// A loop of independent steps shared between the calling thread and idle
// workers of the runtime. The caller takes part from the start and never
// waits for a helper to begin: it only waits, at the end, for the steps a
// helper has already taken. So a busy runtime (or none) only makes the loop
// sequential; it never holds it up.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace tarnwick::runtime {

class Runtime;

namespace detail {
using StepRange = void (*)(void* context, std::size_t begin, std::size_t end);
void parallel_for(Runtime* runtime, std::size_t count, std::size_t grain, std::size_t max_helpers,
                  StepRange steps, void* context);
}  // namespace detail

/// Calls `step(i)` once for every `i` in [0, count), `grain` steps at a
/// time, on the calling thread and on up to `max_helpers` runtime workers;
/// returns once every step has run. Steps run in no particular order and
/// must not depend on each other. Without a runtime, or with fewer than two
/// grains of steps, everything runs on the calling thread. An exception a
/// step throws ends the loop early (steps not begun are skipped) and is
/// thrown again here.
template <class Step>
void parallel_for(Runtime* runtime, std::size_t count, std::size_t grain, std::size_t max_helpers,
                  Step&& step) {
    using S = std::remove_reference_t<Step>;
    detail::parallel_for(
        runtime, count, grain, max_helpers,
        [](void* context, std::size_t begin, std::size_t end) {
            S& s = *static_cast<S*>(context);
            for (std::size_t i = begin; i < end; ++i)
                s(i);
        },
        const_cast<void*>(static_cast<const void*>(std::addressof(step))));
}

}  // namespace tarnwick::runtime
