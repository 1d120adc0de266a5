/*
 * Looks for a GPU device and combines the finding with the environment switch.
 */
#include "desktop/compositing.hpp"

#include <string_view>
#include <system_error>

namespace tarnwick::desktop {

bool gpu_present(const std::filesystem::path& dri) {
    std::error_code error;
    // A missing or unreadable directory sets error and counts as no GPU instead of throwing.
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

bool draw_without_compositing(bool gpu, const char* force_compositing) {
    if (gpu)
        return false;
    const std::string_view forced = force_compositing != nullptr ? force_compositing : "";
    // Unset, empty and "0" all count as off.
    return forced.empty() || forced == "0";
}

}  // namespace tarnwick::desktop
