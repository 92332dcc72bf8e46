#include "model/actions.hpp"

#include "json/record.hpp"

namespace brivol {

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
