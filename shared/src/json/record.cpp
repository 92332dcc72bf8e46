#include "json/record.hpp"

namespace brivol::json::detail {

std::string with_elements(std::string what, std::size_t n) {
    return what + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string in_sequence(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view found, const std::string_view* names,
                            std::size_t count) {
    std::string out = "unknown variant `" + escape_controls(found) + "`, ";
    if (count == 0)
        return out + "there are no variants";
    out += "expected ";
    if (count == 1)
        return out + "`" + std::string(names[0]) + "`";
    if (count == 2)
        return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    out += "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

}  // namespace brivol::json::detail
