#pragma once
// The policy header of a served page: the configured directives, with the
// program's script hashes and the page's nonces added to "script-src" (and
// nonces to "style-src").

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::desktop {

struct PagePolicyInput {
    std::span<const std::string_view> script_hashes;  // global list, then the page's
    std::span<const std::string_view> page_script_hashes;
    std::span<const std::string> script_nonces;
    std::span<const std::string> style_nonces;
};

std::string page_policy(const PagePolicyInput& input);

/// Placeholders a page may carry where a fresh nonce belongs.
inline constexpr std::string_view script_nonce_placeholder = "%tarnwick.script_nonce%";
inline constexpr std::string_view style_nonce_placeholder = "%tarnwick.style_nonce%";

/// Replaces every occurrence of `placeholder` in `page` with a fresh random
/// number, collecting the numbers in `nonces`.
void replace_nonce_placeholders(std::string& page, std::string_view placeholder,
                                std::vector<std::string>& nonces);

}  // namespace tarnwick::desktop
