#pragma once
// UUIDs: new ones are random (version 4); written in the 36-character
// lower-case hyphenated form.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick {

class Uuid {
  public:
    constexpr Uuid() = default;
    constexpr explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static Uuid random_v4();
    /// The hyphenated form (either case), the 32-digit simple form, the braced
    /// form and the "urn:uuid:" form.
    static std::optional<Uuid> parse(std::string_view text);
    /// The same, with the reason a text is no UUID ("invalid length: …",
    /// "invalid character: …", "invalid group separator: …").
    static Result<Uuid, std::string> parse_explained(std::string_view text);

    std::string to_string() const;
    void append_to(std::string& out) const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool is_nil() const { return *this == Uuid{}; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

  private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace tarnwick

template <>
struct std::hash<tarnwick::Uuid> {
    std::size_t operator()(const tarnwick::Uuid& u) const noexcept {
        std::uint64_t h = 0;
        for (auto b : u.bytes())
            h = h * 1099511628211ULL ^ b;
        return static_cast<std::size_t>(h);
    }
};
