#include "platform/http_request.hpp"

#include <charconv>

#include "text.hpp"

namespace brivol {

std::optional<std::string> HttpHead::header(std::string_view name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (equals_ignoring_ascii_case(it->first, name))
            return it->second;
    return std::nullopt;
}

std::optional<std::uint64_t> HttpHead::content_length() const {
    const auto value = header("Content-Length");
    if (!value || value->empty())
        return std::nullopt;
    std::uint64_t n = 0;
    const auto* end = value->data() + value->size();
    const auto [at, ec] = std::from_chars(value->data(), end, n);
    if (ec != std::errc{} || at != end)
        return std::nullopt;
    return n;
}

}  // namespace brivol
