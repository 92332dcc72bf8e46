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

}  // namespace brivol

namespace brivol::json {

template <>
struct Record<TimerStatus> {
    static constexpr std::string_view name = "TimerStatus";
    static constexpr bool record_default = true;
    static constexpr auto fields =
        std::make_tuple(field("remaining_ms", &TimerStatus::remaining_ms),
                        field("total_ms", &TimerStatus::total_ms));
};

}  // namespace brivol::json
