#pragma once

// Percent-encoding for URLs. Pure functions.

#include <string>
#include <string_view>

namespace brivol {

// Every byte but ASCII letters, digits and "-_.~" as "%XX" (upper-case hexadecimal).
std::string percent_encode_value(std::string_view text);
// The same, appended to `out`.
void append_percent_encoded(std::string& out, std::string_view text);

// The address as a request carries it: after the scheme and authority, every byte that a URL
// does not allow (blanks, control characters, non-ASCII bytes, the characters " < > \ ^ ` { | }
// and a "%" that starts no %XX escape) written as "%XX"; everything else as written.
std::string sendable_url(std::string_view address);

}  // namespace brivol
