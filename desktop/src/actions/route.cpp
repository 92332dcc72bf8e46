/*
 * Applies each message from the service to the engine by testing which type its variant holds; the
 * types are exclusive, so at most one branch runs, and a message of another type changes nothing.
 */
#include "actions/engine.hpp"
#include "model/server_message.hpp"

namespace brivol {

void ActionsEngine::route(const ServerMessage& message) {
    using S = ServerMessage;
    if (const auto* welcome = std::get_if<S::Welcome>(&message.value)) {
        // A welcome can come without its value; the actions, name and pause are then left as they
        // were.
        if (!welcome->value)
            return;
        replace_actions(welcome->value->actions);
        set_streamer_name(welcome->value->account.username);
        set_actions_paused(welcome->value->controls.actions_paused);
    } else if (std::holds_alternative<S::LoggedOut>(message.value)) {
        // Only the name is emptied: actions, pause and queue stay.
        set_streamer_name({});
    } else if (const auto* actions = std::get_if<S::Actions>(&message.value)) {
        replace_actions(actions->value);
    } else if (const auto* controls = std::get_if<S::Controls>(&message.value)) {
        set_actions_paused(controls->value.actions_paused);
    } else if (std::holds_alternative<S::ClearActionQueue>(message.value)) {
        empty_action_queue();
    } else if (const auto* run = std::get_if<S::RunAction>(&message.value)) {
        on_run_request(run->id);
    } else if (const auto* trigger = std::get_if<S::Trigger>(&message.value)) {
        on_live_event(trigger->value);
    }
}

}  // namespace brivol
