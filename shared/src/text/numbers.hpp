#pragma once

#include <cstdint>
#include <string>

namespace brivol {

// The digits of |n| in groups of three, a no-break space between groups, "-" first when n < 0.
std::string format_number(std::int64_t n);
// The digits of n in groups of three, a no-break space between groups.
std::string group_digits(std::uint64_t n);

// |n| as an unsigned number, exact for the most negative value.
constexpr std::uint64_t magnitude(std::int64_t n) {
    return n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

// a + b and a * b stopping at the largest unsigned 64-bit value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);

}  // namespace brivol
