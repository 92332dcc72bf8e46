#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace brivol {

// |n| as an unsigned number, exact for the most negative value.
constexpr std::uint64_t magnitude(std::int64_t n) {
    return n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

// a + b and a * b stopping at the largest unsigned 64-bit value.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                  : product;
}

// n as a signed number, stopping at the largest signed 64-bit value.
constexpr std::int64_t clamp_to_i64(std::uint64_t n) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(n < most ? n : most);
}

// The system clock in milliseconds since 1970; 0 for a clock set before it.
inline std::int64_t unix_time_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

}  // namespace brivol
