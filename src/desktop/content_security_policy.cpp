/*
 * Builds a page's policy text from the configured directives and puts fresh nonces into pages. The
 * nonce lists join the two halves: replace_nonce_placeholders has to fill them before page_policy
 * reads them, or the policy would not name the numbers in the page.
 */
#include "desktop/content_security_policy.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "desktop/app_config.hpp"

namespace tarnwick::desktop {
namespace {

void append_sources(std::string& out, const PolicyDirective& directive,
                    std::span<const std::string> nonces,
                    std::span<const std::string_view> first_hashes,
                    std::span<const std::string_view> second_hashes) {
    std::vector<std::string_view> sources;
    // An empty entry would leave a doubled space in the header.
    for (auto source : directive.sources) {
        if (!source.empty())
            sources.push_back(source);
    }
    bool extended = !nonces.empty() || !first_hashes.empty() || !second_hashes.empty();
    // Keeps the application's own files allowed once nonces or hashes are added; a directive
    // without additions stays as configured.
    if (extended && std::find(sources.begin(), sources.end(), "'self'") == sources.end())
        sources.push_back("'self'");
    for (auto source : sources) {
        out += ' ';
        out += source;
    }
    for (const auto& nonce : nonces) {
        out += " 'nonce-";
        out += nonce;
        out += '\'';
    }
    for (auto hash : first_hashes) {
        out += ' ';
        out += hash;
    }
    for (auto hash : second_hashes) {
        out += ' ';
        out += hash;
    }
}

}  // namespace

std::string page_policy(const PagePolicyInput& input) {
    std::string out;
    for (const auto& directive : content_security_policy) {
        if (!out.empty())
            out += "; ";
        out += directive.name;
        if (directive.name == "script-src") {
            append_sources(out, directive, input.script_nonces, input.script_hashes,
                           input.page_script_hashes);
        } else if (directive.name == "style-src") {
            append_sources(out, directive, input.style_nonces, {}, {});
        } else {
            append_sources(out, directive, {}, {}, {});
        }
    }
    return out;
}

void replace_nonce_placeholders(std::string& page, std::string_view placeholder,
                                std::vector<std::string>& nonces) {
    // Nonces must not be guessable, so each comes from the system's source.
    std::random_device source;
    for (auto at = page.find(placeholder); at != std::string::npos;
         at = page.find(placeholder, at)) {
        // Two 32-bit draws make one 64-bit number, one of them shifted to the upper half.
        auto nonce = std::to_string((std::uint64_t{source()} << 32) | source());
        page.replace(at, placeholder.size(), nonce);
        // The search resumes behind the inserted number, so nonces are collected in page order.
        at += nonce.size();
        nonces.push_back(std::move(nonce));
    }
}

}  // namespace tarnwick::desktop
