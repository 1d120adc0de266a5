#pragma once
// The JSON line the tab benchmarks feed: about 250 bytes with a varying
// order number.

#include <charconv>
#include <cstdint>
#include <string>

namespace tarnwick::bench {

inline std::string json_line(std::uint64_t n) {
    std::string line =
        R"({"timestamp":"2024-01-15T10:00:00.123Z","level":"info","service":"checkout-api",)"
        R"("message":"order placed successfully for customer","order_id":"ord-)";
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    (void)ec;
    line.append(digits, end);
    line += R"(","duration_ms":12.5,"status":200,"user":{"id":48213,"region":"eu-west-1"}})";
    return line;
}

}  // namespace tarnwick::bench
