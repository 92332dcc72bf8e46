#pragma once

#include "json/record.hpp"

#include <cstdint>

namespace brivol {

// The timer's run as the live service reports it.
struct TimerStatus {
    std::uint64_t remaining_ms = 0;
    std::uint64_t total_ms = 0;
    bool operator==(const TimerStatus&) const = default;
};
BRIVOL_RECORD(TimerStatus, Settings, remaining_ms, total_ms)

}  // namespace brivol
