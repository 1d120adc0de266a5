/*
 * Settles at compile time which platform key the build carries; an architecture not listed gets
 * "linux-unknown".
 */
#include "desktop/update_manifest.hpp"

namespace tarnwick::desktop {

std::string_view update_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

}  // namespace tarnwick::desktop
