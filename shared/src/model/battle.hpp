#pragma once

#include "json/record.hpp"

#include <array>
#include <cstdint>

namespace brivol {

// The phase of a team battle.
enum class BattlePhase : std::uint8_t { Idle, Running, Result };
BRIVOL_ENUM(BattlePhase, "idle", "running", "result")

// A battle's run as the live service reports it.
struct BattleStatus {
    std::uint64_t id = 0;
    BattlePhase phase = BattlePhase::Idle;
    std::uint64_t remaining_ms = 0;
    std::uint64_t total_ms = 0;
    std::array<std::uint64_t, 2> scores{};
    bool operator==(const BattleStatus&) const = default;
};
BRIVOL_RECORD(BattleStatus, Settings, id, phase, remaining_ms, total_ms, scores)

}  // namespace brivol
