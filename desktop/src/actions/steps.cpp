/*
 * Carries out a single step of an action: run_step picks a function by the step's type, and the
 * awaitable it returns ends in success or in a French error text. Steps that lead to other steps
 * (a random choice, another action, a wheel) come back to run_step with the same run, and a depth
 * count stops actions that launch one another endlessly. The coroutines own their step and share
 * the engine and the run, so these outlive every wait. Timer, counter and wheel messages leave
 * through send_to_service, the other effects through the engine's outputs and sounds.
 */
#include <sys/random.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "actions/engine.hpp"
#include "actions/keys.hpp"
#include "async/pool.hpp"
#include "async/runtime.hpp"
#include "model/client_message.hpp"
#include "numbers.hpp"
#include "rules/action_texts.hpp"
#include "rules/webhook.hpp"
#include "service/sender.hpp"
#include "sounds/library.hpp"
#include "text.hpp"

namespace brivol {
namespace {

using namespace std::chrono_literals;

using StepResult = asio::awaitable<Result<void>>;

// Compared with depth + 1 in run_action_step and wheel_step: entered at depth 2 they still start
// steps at depth 3, entered at depth 3 they fail with loop_text.
constexpr std::uint8_t max_depth = 3;
// Waited between sending the spin and running the winning slice's step. With the 4 s of
// spin_hold_after on top, the next spin is sent about 10.3 s after this one at the earliest.
constexpr auto spin_to_winner = 6300ms;
constexpr auto spin_hold_after = 4s;
constexpr std::string_view loop_text =
    "Trop d'actions se lancent les unes les autres : il y a sans doute une boucle.";
// A name equal to this counts as no name in slice_label.
constexpr std::string_view unnamed_action = "Nouvelle action";

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// Keeps the wheel lock 4 s from its start, then lets the next spin go.
asio::awaitable<void> hold_wheel_lock(FifoLock::Guard guard) {
    auto wait = sleep_for(spin_hold_after);
    co_await std::move(wait);
    guard.release();
}

// Takes the first text that says something: the slice's own label if anything is left of it once
// cleaned, "Rien" without a step, the name of the action it runs, else a short text of the step.
// For a slice running an action still called "Nouvelle action", that is the short text of the
// action's first step.
std::string slice_label(const std::vector<Action>& list, const WheelSlice& slice) {
    if (std::string label = clean_label(slice.label); !label.empty())
        return label;
    if (!slice.step)
        return "Rien";
    if (const auto* run = std::get_if<Step::RunAction>(&slice.step->value)) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const Action& a) { return a.id == run->action; });
        // The action the slice points to may be gone from the list; the wheel still needs a label
        // for it.
        if (it == list.end())
            return "Action";
        const std::string_view name = trim_unicode(it->name);
        if (!name.empty() && name != unnamed_action)
            return clean_label(name);
        // Guards front() below: an unnamed action may have no steps.
        if (it->steps.empty())
            return "Action";
        return clean_label(capitalized(short_text(it->steps.front())));
    }
    return clean_label(capitalized(short_text(*slice.step)));
}

// g++ 12 rule 2
asio::awaitable<Result<std::shared_ptr<StoredSound>>> read_sound(asio::thread_pool& pool,
                                                                 std::filesystem::path folder,
                                                                 std::string name) {
    // The job owns the folder and the name, so it depends on nothing of the caller's while it runs
    // on the pool.
    return on_fast_pool(pool, job_stopped_text,
                        [folder = std::move(folder), name = std::move(name)] {
                            return read_library_sound(folder, name);
                        });
}

StepResult sound_step(std::shared_ptr<ActionsEngine> engine, Step::Sound step) {
    if (step.sound.empty())
        co_return Error{"Aucun son choisi."};
    const auto& sounds = engine->sounds();
    // A sound played again in a storm is neither read nor decoded again.
    auto sound = kept_sound(sounds, step.sound);
    if (!sound) {
        auto reading = read_sound(*engine->outputs().fast_pool, sounds.folder, step.sound);
        auto read = co_await std::move(reading);  // g++ 12 rule 1
        if (!read)
            co_return read.error();
        sound = std::move(*read);
    }
    // The step's volume is a percentage and the output takes a factor: 50 becomes 0.5.
    auto playing = play_sound(sounds.output, std::move(sound),
                              static_cast<float>(step.volume) / 100.0f, step.wait);
    co_return co_await std::move(playing);  // g++ 12 rule 1
}

StepResult key_step(std::shared_ptr<ActionsEngine> engine, Step::Key step) {
    if (step.key.code.empty())
        co_return Error{"Aucune touche choisie."};
    // On a strand of its own: its pauses wait on two things at once, which must not both end on
    // two threads. Other steps wait on one thing at a time and need none.
    auto task =
        asio::co_spawn(asio::make_strand(co_await asio::this_coro::executor),
                       spawn_key_press(*engine->outputs().slow_pool, std::move(step.key),
                                       std::chrono::milliseconds(step.hold_ms), step.repeat),
                       asio::use_awaitable);
    co_return co_await std::move(task);  // g++ 12 rule 1
}

// Gives webhook_step, which is not a coroutine, an awaitable to return for an error it already
// knows.
StepResult step_failed(Error error) {
    co_return error;
}

// Not a coroutine: the step, its fields and the request are handed over before the request
// waits, which in a storm is long.
StepResult webhook_step(const ActionsEngine& engine, const Step::Webhook& step,
                        const EngineRun& run) {
    // Runs during the call to run_step, before anything is awaited: the address and body are fixed
    // with the field values of that moment, and the references to the step and the run need not
    // last longer than this call.
    auto call = webhook_call(engine, step, run);
    if (!call)
        return step_failed(std::move(call.error()));
    return call_webhook(*engine.outputs().http_transfers, engine.outputs().http,
                        std::move(call->url), std::move(call->body));
}

// Success means that the sender took the message; no answer from the service is awaited. The same
// goes for counter_step.
StepResult timer_step(std::shared_ptr<ActionsEngine> engine, Step::Timer step) {
    if (!engine->send_to_service(ClientMessage{ClientMessage::Timer{step.op, step.seconds}}))
        co_return Error{"Serveur Brivol injoignable : le timer n'a pas changé."};
    co_return Result<void>{};
}

StepResult counter_step(std::shared_ptr<ActionsEngine> engine, Step::Counter step) {
    if (!engine->send_to_service(ClientMessage{ClientMessage::Counter{step.op, step.amount}}))
        co_return Error{"Serveur Brivol injoignable : le compteur n'a pas changé."};
    co_return Result<void>{};
}

StepResult run_action_step(std::shared_ptr<ActionsEngine> engine, Step::RunAction step,
                           std::shared_ptr<const EngineRun> run, std::uint8_t depth) {
    if (depth + 1 > max_depth)
        co_return Error{std::string(loop_text)};
    auto target = engine->find_action(step.action);
    if (!target)
        co_return Error{"L'action à lancer n'existe plus."};
    // One after the other, each finished before the next starts. The first failure skips the rest
    // and becomes this step's own result. The engine and run pointers are copied, not moved, as
    // the next turn needs them again.
    for (const auto& nested : target->steps) {
        auto task = run_step(engine, nested, run, depth + 1);
        if (auto done = co_await std::move(task); !done)  // g++ 12 rule 1
            co_return done;
    }
    co_return Result<void>{};
}

StepResult wheel_step(std::shared_ptr<ActionsEngine> engine, Step::Wheel step,
                      std::shared_ptr<const EngineRun> run, std::uint8_t depth) {
    if (depth + 1 > max_depth)
        co_return Error{std::string(loop_text)};
    // Also keeps random_below from dividing by zero further down.
    if (step.slices.empty())
        co_return Error{"La roue n'a aucune part."};
    WheelSpin spin;
    // One label per slice in the same order, so the winner's index means the same slice in the
    // message and in step.slices.
    spin.labels = wheel_labels(*engine->actions(), step.slices);
    const auto winner = random_below(step.slices.size());
    spin.winner = static_cast<std::uint32_t>(winner);
    // Spins wait here for their turn. The winner is already drawn, so waiting does not change the
    // result.
    auto guard = co_await engine->wheel_lock().lock();
    if (engine->send_to_service(ClientMessage{ClientMessage::Wheel{std::move(spin)}})) {
        auto wait = sleep_for(spin_to_winner);
        co_await std::move(wait);
        // The rest of the hold is a task of its own, so the winning step starts at once. Were the
        // guard kept in this coroutine, a winning step that spins a wheel itself would wait for a
        // lock that its own caller holds.
        engine->spawn_task("wheel_hold", hold_wheel_lock(std::move(guard)));
    } else {
        // The spin was not sent, so there is nothing to wait for: the lock goes at once, and the
        // winning step still runs.
        guard.release();
    }
    const auto& slice = step.slices[winner];
    // A slice without a step is a valid result in which nothing happens, not a failure.
    if (!slice.step)
        co_return Result<void>{};
    auto task = run_step(engine, *slice.step, run, depth + 1);
    co_return co_await std::move(task);  // g++ 12 rule 1
}

StepResult minecraft_step(std::shared_ptr<ActionsEngine> engine, Step::Minecraft step,
                          std::shared_ptr<const EngineRun> run) {
    const auto fields =
        webhook_fields(engine->streamer_name(), *run->action, run->trigger, engine->wall_ms());
    // The output is empty when there is nothing to hand the commands to; calling it unchecked
    // would throw.
    if (!engine->outputs().minecraft)
        co_return Error{
            "Minecraft n'est pas connecté : ouvre ton monde avec le mod Brivol (page Jeux)."};
    auto task = engine->outputs().minecraft(std::move(step.commands), fields);
    co_return co_await std::move(task);  // g++ 12 rule 1
}

StepResult delay_step(Step::Delay step) {
    auto wait = sleep_for(std::chrono::milliseconds(step.ms));
    co_await std::move(wait);  // g++ 12 rule 1
    co_return Result<void>{};
}

StepResult random_step(std::shared_ptr<ActionsEngine> engine, Step::Random step,
                       std::shared_ptr<const EngineRun> run, std::uint8_t depth) {
    if (step.choices.empty())
        co_return Error{"Aucune possibilité à tirer au sort."};
    // The choice is moved out of this coroutine's own copy of the step. Depth is passed on
    // unchanged: choices are nested inside the step itself and so come to an end, and a loop has
    // to pass through run_action_step, which counts.
    auto chosen =
        run_step(engine, std::move(step.choices[random_below(step.choices.size())]), run, depth);
    co_return co_await std::move(chosen);  // g++ 12 rule 1
}

}  // namespace

Result<WebhookCall> webhook_call(const ActionsEngine& engine, const Step::Webhook& step,
                                 const EngineRun& run) {
    const std::string_view url = trim_unicode(step.url);
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return Error{"L'adresse du webhook doit commencer par http:// ou https://"};
    const auto fields =
        webhook_fields(engine.streamer_name(), *run.action, run.trigger, engine.wall_ms());
    return WebhookCall{render_webhook_url(url, fields), webhook_form_body(fields)};
}

std::vector<std::string> wheel_labels(const std::vector<Action>& list,
                                      const std::vector<WheelSlice>& slices) {
    std::vector<std::string> labels;
    labels.reserve(slices.size());
    for (const auto& slice : slices) labels.push_back(slice_label(list, slice));
    return labels;
}

// A number from 0 to n - 1: a drawn value of 17 with n = 5 gives 2. n must not be 0; the callers
// here refuse empty lists first.
std::uint64_t random_below(std::uint64_t n) {
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        // When the system gives no random bytes, or too few, the clock's milliseconds stand in, so
        // a draw never fails.
        value = static_cast<std::uint64_t>(unix_time_ms());
    }
    return value % n;
}

// False when no sender is set or when it refuses the message. Timer and counter steps turn that
// into their error, while a wheel merely skips its waits. The acquire load makes what was written
// before the pointer's release store visible here.
bool ActionsEngine::send_to_service(ClientMessage message) const {
    const ServiceSender* sender = sender_.load(std::memory_order_acquire);
    return sender && sender->send(std::move(message));
}

// g++ 12 rule 2
asio::awaitable<Result<void>> run_step(std::shared_ptr<ActionsEngine> engine, Step step,
                                       std::shared_ptr<const EngineRun> run, std::uint8_t depth) {
    // The visitor moves fields out of this function's own copy of the step. That copy is gone once
    // the function returns, before the awaitable runs, so the step coroutines take their
    // parameters by value; webhook_step may take references because it has read them by then.
    return std::visit(
        [&](auto& s) -> StepResult {
            using T = std::decay_t<decltype(s)>;
            // The last branch takes whatever type is left, so a type added to the variant needs
            // its own branch before it.
            if constexpr (std::is_same_v<T, Step::Sound>)
                return sound_step(std::move(engine), std::move(s));
            else if constexpr (std::is_same_v<T, Step::Key>)
                return key_step(std::move(engine), std::move(s));
            else if constexpr (std::is_same_v<T, Step::Webhook>)
                return webhook_step(*engine, s, *run);
            else if constexpr (std::is_same_v<T, Step::Delay>)
                return delay_step(s);
            else if constexpr (std::is_same_v<T, Step::Timer>)
                return timer_step(std::move(engine), s);
            else if constexpr (std::is_same_v<T, Step::Counter>)
                return counter_step(std::move(engine), s);
            else if constexpr (std::is_same_v<T, Step::Random>)
                return random_step(std::move(engine), std::move(s), std::move(run), depth);
            else if constexpr (std::is_same_v<T, Step::RunAction>)
                return run_action_step(std::move(engine), std::move(s), std::move(run), depth);
            else if constexpr (std::is_same_v<T, Step::Wheel>)
                return wheel_step(std::move(engine), std::move(s), std::move(run), depth);
            else
                return minecraft_step(std::move(engine), std::move(s), std::move(run));
        },
        step.value);
}

}  // namespace brivol
