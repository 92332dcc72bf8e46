// The text helpers on any bytes: Base64 decoding (what it gives encodes to a text that decodes
// to the same bytes) and the lossy UTF-8 repair (always valid UTF-8, and the identity on valid
// text).

#include "text.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

std::string base64_encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto bytes = brivol::base64_decode(text))
        check(brivol::base64_decode(base64_encode(*bytes)) == bytes);
    const auto repaired = brivol::to_utf8_lossy(text);
    check(brivol::is_utf8(repaired));
    if (brivol::is_utf8(text))
        check(repaired == text);
    return 0;
}
