#pragma once

#include "json/declare.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace brivol {

// A queued or running run as the interface sees it.
struct ActionRun {
    std::string action_id;
    std::string name;
    std::string cause;
    bool operator==(const ActionRun&) const = default;
};
BRIVOL_RECORD(ActionRun, Strict, action_id, name, cause)

// A finished run: when it ended and the text of the step that stopped it.
struct ActionLog {
    std::string name;
    std::string cause;
    std::uint64_t at_ms = 0;
    std::optional<std::string> error;
    bool operator==(const ActionLog&) const = default;
};
BRIVOL_RECORD(ActionLog, Strict, name, cause, at_ms, error)

// The actions engine's state: the payload of "actions-status".
struct ActionsStatus {
    std::vector<ActionRun> running;
    std::vector<ActionRun> queued;
    std::vector<ActionLog> history;
    bool operator==(const ActionsStatus&) const = default;
};
BRIVOL_RECORD(ActionsStatus, Strict, running, queued, history)

std::string ActionsStatus_to_json(const ActionsStatus& status);
Result<ActionsStatus> ActionsStatus_from_json(std::string_view text);
std::string ActionRun_to_json(const ActionRun& run);

// Queued runs: `text` is ActionRun_to_json of one run, or of several joined by commas, and the
// runs it describes wait `count` times over.
struct QueuedText {
    std::string_view text;
    std::uint32_t count = 1;
};
// The same text as ActionsStatus_to_json, written into `out` in place of what it holds, with the
// queued runs given by their texts.
void ActionsStatus_to_json(std::string& out,
                           std::span<const std::shared_ptr<const ActionRun>> running,
                           std::span<const QueuedText> queued, std::span<const ActionLog> history);

}  // namespace brivol
