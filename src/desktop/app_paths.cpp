#include "desktop/app_paths.hpp"

namespace tarnwick::desktop {

Result<std::filesystem::path, std::string> checked_store_name(std::string_view name) {
    std::filesystem::path relative(name);
    if (name.empty() || relative.is_absolute())
        return Err("Invalid store path: " + std::string(name));
    for (const auto& part : relative) {
        if (part == ".." || part == ".")
            return Err("Invalid store path: " + std::string(name));
    }
    return relative;
}

}  // namespace tarnwick::desktop
