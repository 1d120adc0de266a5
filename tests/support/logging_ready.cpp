// spdlog's registry, made before any test starts a thread. libspdlog is not
// built with ThreadSanitizer, so the guard of the registry's first
// construction is invisible to it: a registry first made on one thread while
// another already runs is reported as a race that is not there.
#include <spdlog/spdlog.h>

namespace {

const bool kRegistryReady = (spdlog::default_logger(), true);

}  // namespace
