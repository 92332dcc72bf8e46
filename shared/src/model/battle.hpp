#pragma once

#include "json/record.hpp"

#include <array>
#include <cstdint>

namespace brivol {

// The phase of a team battle.
enum class BattlePhase : std::uint8_t { Idle, Running, Result };

// A battle's run as the live service reports it.
struct BattleStatus {
    std::uint64_t id = 0;
    BattlePhase phase = BattlePhase::Idle;
    std::uint64_t remaining_ms = 0;
    std::uint64_t total_ms = 0;
    std::array<std::uint64_t, 2> scores{};
    bool operator==(const BattleStatus&) const = default;
};

}  // namespace brivol

namespace brivol::json {

template <>
struct UnitEnum<BattlePhase> {
    static constexpr std::string_view name = "BattlePhase";
    static constexpr std::array<std::string_view, 3> names = {"idle", "running", "result"};
};

template <>
struct Record<BattleStatus> {
    static constexpr std::string_view name = "BattleStatus";
    static constexpr bool record_default = true;
    static constexpr auto fields = std::make_tuple(
        field("id", &BattleStatus::id), field("phase", &BattleStatus::phase),
        field("remaining_ms", &BattleStatus::remaining_ms),
        field("total_ms", &BattleStatus::total_ms), field("scores", &BattleStatus::scores));
};

}  // namespace brivol::json
