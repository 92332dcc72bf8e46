#include "model/actions.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(TriggerKind, GiftMatch, TextMatch, UserMatch, Trigger, TimerOp, CounterOp, KeyCombo,
               Step::Sound, Step::Key, Step::Webhook, Step::Delay, Step::Timer, Step::Counter,
               Step::Random, Step::RunAction, Step::Wheel, Step::Minecraft, Step, WheelSlice,
               SliceData, Action)

WheelSlice to_wheel_slice(SliceData data) {
    if (!data.step && !data.action.empty())
        data.step = Step{Step::RunAction{std::move(data.action)}};
    return WheelSlice{std::move(data.label), std::move(data.step)};
}

Result<Action> Action_from_json(std::string_view text) {
    return json::from_json<Action>(text);
}

Result<std::vector<Action>> actions_from_json(std::string_view text) {
    return json::from_json<std::vector<Action>>(text);
}

}  // namespace brivol
