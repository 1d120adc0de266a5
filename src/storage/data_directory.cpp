/*
 * Computes the application's per-user data path from two caller-supplied lookups, trying the
 * environment first and the account's home only when HOME is unset or empty. The path is only
 * built, neither created nor checked for existence. The two system-backed lookups return owned
 * strings.
 */
#include "storage/data_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tarnwick::storage {

namespace {

constexpr const char* kApplication = "tarnwick";

}  // namespace

std::optional<std::string> account_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report, hence the fixed size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry yields 0 with a null `found`, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !*found->pw_dir)
        return std::nullopt;
    // `pw_dir` points into `buffer`, so it is copied before returning.
    return std::string(found->pw_dir);
}

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read-only use
    if (!value)
        return std::nullopt;
    return std::string(value);
}

StoreResult<std::filesystem::path> data_directory(const EnvironmentLookup& environment,
                                                  const HomeLookup& fallback_home) {
    // An empty or relative value such as "data" falls through to HOME.
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / kApplication;
    std::optional<std::string> home = environment("HOME");
    // An empty HOME would otherwise yield the relative path ".local/share/tarnwick".
    if (!home || home->empty())
        home = fallback_home();
    if (!home)
        return Err{StoreError("Unable to determine configuration directory")};
    return std::filesystem::path(*home) / ".local" / "share" / kApplication;
}

}  // namespace tarnwick::storage
