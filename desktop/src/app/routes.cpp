/*
 * Connects the messages of the live service to the local parts that act on them. Each route_to_
 * function adds one part's handlers to the shared FrameRoutes, and add_frame_routes calls them in
 * a fixed order for the targets that are present. One message can reach several parts: a Welcome
 * goes to the engine, the speech service, the account and the watcher's inputs. The handlers hold
 * shared pointers, so a target lives at least as long as the routes that name it.
 */
#include "app/routes.hpp"

#include <optional>
#include <string>
#include <utility>

#include "actions/engine.hpp"
#include "service/account.hpp"
#include "service/watch_inputs.hpp"
#include "speech/state.hpp"

namespace brivol {
namespace {

using S = ServerMessage;

void route_to_engine(FrameRoutes& routes, const std::shared_ptr<ActionsEngine>& engine) {
    routes.on<S::Welcome>([engine](const S::Welcome& message) {
        // A Welcome may carry no value; the engine then keeps the actions, the name and the pause
        // flag it has.
        if (!message.value)
            return;
        // A Welcome brings the whole state at once; the Actions and Controls messages below later
        // replace its parts one by one.
        engine->replace_actions(message.value->actions);
        engine->set_streamer_name(message.value->account.username);
        engine->set_actions_paused(message.value->controls.actions_paused);
    });
    // Only the name is emptied: the actions and the pause flag stay until a later message replaces
    // them.
    routes.on<S::LoggedOut>([engine](const S::LoggedOut&) { engine->set_streamer_name({}); });
    routes.on<S::RunAction>([engine](const S::RunAction& run) { engine->on_run_request(run.id); });
    routes.on<S::Trigger>(
        [engine](const S::Trigger& event) { engine->on_live_event(event.value); });
    routes.on<S::Actions>(
        [engine](const S::Actions& list) { engine->replace_actions(list.value); });
    routes.on<S::Controls>([engine](const S::Controls& controls) {
        engine->set_actions_paused(controls.value.actions_paused);
    });
    routes.on<S::ClearActionQueue>(
        [engine](const S::ClearActionQueue&) { engine->empty_action_queue(); });
}

void route_to_speech(FrameRoutes& routes, const std::shared_ptr<TtsState>& speech) {
    routes.on<S::Welcome>([speech](const S::Welcome& message) {
        if (message.value)
            speech->on_welcome(message.value->account.username, message.value->controls.tts_paused);
    });
    routes.on<S::Controls>(
        [speech](const S::Controls& controls) { speech->on_controls(controls.value.tts_paused); });
    routes.on<S::SkipSpeech>([speech](const S::SkipSpeech&) { speech->on_skip_speech(); });
    // Only gifts, comments and the start of a live matter to speech; other triggers fall through
    // unhandled. For a gift, just the giver's id is passed on.
    routes.on<S::Trigger>([speech](const S::Trigger& trigger) {
        const auto& event = trigger.value.value;
        if (const auto* gift = std::get_if<LiveTrigger::Gift>(&event))
            speech->on_gift(gift->gift.user.user_id);
        else if (const auto* comment = std::get_if<LiveTrigger::Comment>(&event))
            speech->on_comment(comment->user, comment->text);
        else if (std::holds_alternative<LiveTrigger::LiveStart>(event))
            speech->on_live_start();
    });
}

// Welcome and LoggedOut both end in follow_service_owner, each with the email its message carries,
// so a change of owner is handled in one place. `emit` is captured by copy, as the caller's own is
// a local that is gone before the first message.
void route_to_account(FrameRoutes& routes, const std::shared_ptr<TikTokAccount>& account,
                      const EmitEvent& emit) {
    routes.on<S::Welcome>([account, emit](const S::Welcome& message) {
        if (message.value)
            follow_service_owner(*account, message.value->email, emit);
    });
    routes.on<S::LoggedOut>([account, emit](const S::LoggedOut& message) {
        follow_service_owner(*account, message.email, emit);
    });
    routes.on<S::AccountDeleted>(
        [account, emit](const S::AccountDeleted&) { forget_deleted_account(*account, emit); });
}

void route_to_watch_inputs(FrameRoutes& routes, const std::shared_ptr<WatchCell>& inputs) {
    routes.on<S::Welcome>([inputs](const S::Welcome& message) {
        if (message.value)
            inputs->update([&](WatchInputs& v) { v.username = message.value->account.username; });
    });
    routes.on<S::LoggedOut>([inputs](const S::LoggedOut&) {
        // The name and the status change in a single update. A refusal is left in place here.
        inputs->update([](WatchInputs& v) {
            v.username.reset();
            v.live_status = LiveStatus{};
        });
    });
    routes.on<S::Account>([inputs](const S::Account& account) {
        inputs->update([&](WatchInputs& v) { v.username = account.value.username; });
    });
    // A refusal outlasts other status changes: after a LiveRefused, a status that is not Connected
    // keeps its message, and the first Connected one clears it.
    routes.on<S::Status>([inputs](const S::Status& status) {
        inputs->update([&](WatchInputs& v) {
            v.live_status = status.value;
            if (std::holds_alternative<LiveStatus::Connected>(status.value.value))
                v.refusal.reset();
        });
    });
    routes.on<S::LiveRefused>([inputs](const S::LiveRefused& refused) {
        inputs->update([&](WatchInputs& v) { v.refusal = refused.message; });
    });
}

}  // namespace

FrameRoutes make_frame_routes(RouteTargets targets) {
    FrameRoutes routes;
    add_frame_routes(routes, std::move(targets));
    return routes;
}

void add_frame_routes(FrameRoutes& routes, RouteTargets targets) {
    // The relay hands out a view of the message, so the text is copied into a string of its own
    // for the event.
    if (targets.emit)
        routes.relay_to(
            [emit = targets.emit](std::string_view text) { emit("server", std::string(text)); });
    // Added step by step: each kind's handlers run in the order they were added.
    if (targets.engine)
        route_to_engine(routes, targets.engine);
    if (targets.speech)
        route_to_speech(routes, targets.speech);
    if (targets.account) {
        // The account's handlers pass `emit` on without testing it, so a function that does
        // nothing stands in for an absent one. The account then still follows its owner when there
        // is nobody to tell.
        EmitEvent emit = targets.emit ? targets.emit : [](std::string, std::string) {};
        route_to_account(routes, targets.account, emit);
    }
    if (targets.inputs)
        route_to_watch_inputs(routes, targets.inputs);
}

}  // namespace brivol
