// The shell's file readers on any content: the coach window's placement, the channel secret and
// the machine identifier; a placement that reads is finite and writes back to itself.

#include "coach.hpp"
#include "identity.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto placement = brivol::parse_placement(text)) {
        check(std::isfinite(placement->x) && std::isfinite(placement->y) &&
              std::isfinite(placement->width) && std::isfinite(placement->height));
        const auto again = brivol::parse_placement(brivol::placement_to_json(*placement));
        check(again && *again == *placement);
        static_cast<void>(brivol::coach_window_spec(*placement));
        const brivol::Monitor monitors[] = {{0, 0, 1920, 1080, 1.0}, {1920, -200, 3840, 2160, 2.0}};
        static_cast<void>(brivol::placement_on_monitors(*placement, monitors));
    }
    static_cast<void>(brivol::is_channel_secret(text));
    static_cast<void>(brivol::device_id_from_machine_id(text));
    return 0;
}
