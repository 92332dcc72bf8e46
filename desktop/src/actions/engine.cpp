#include "actions/engine.hpp"

#include <boost/asio/co_spawn.hpp>

#include <stdexcept>

#include "numbers.hpp"
#include "rules/action_texts.hpp"
#include "rules/triggers.hpp"
#include "shell/runtime.hpp"

namespace brivol {
namespace {

constexpr std::size_t history_size = 30;

ActionRun describe_run(const EngineRun& run) {
    return ActionRun{run.action->id, display_name(*run.action), describe_live_trigger(run.trigger)};
}

}  // namespace

void QueuedTexts::push_back(std::string_view text) {
    if (last_.capacity() < block_size)
        last_.reserve(block_size + 1024);  // one block, grown rarely by a long last text
    last_ += ',';
    last_ += text;
    if (last_.size() < block_size)
        return;
    full_.push_back(std::make_shared<const std::string>(std::move(last_)));
    last_ = std::string();
}

void QueuedTexts::pop_front(std::size_t size) {
    skip_ += size + 1;
    const std::size_t first = full_.empty() ? last_.size() : full_.front()->size();
    if (skip_ < first)
        return;
    skip_ = 0;
    if (full_.empty())
        last_.clear();
    else
        full_.pop_front();
}

void QueuedTexts::clear() {
    full_.clear();
    last_.clear();
    skip_ = 0;
}

QueuedTexts::Snapshot QueuedTexts::snapshot() const {
    return Snapshot{{full_.begin(), full_.end()}, skip_, last_};
}

std::vector<std::string_view> QueuedTexts::Snapshot::pieces() const {
    std::vector<std::string_view> out;
    out.reserve(blocks.size() + 1);
    for (const auto& block : blocks) out.emplace_back(*block);
    out.emplace_back(last);
    out.front().remove_prefix(skip);
    return out;
}

ActionsEngine::ActionsEngine(EngineOutputs outputs)
    : outputs_(std::move(outputs)),
      actions_(std::make_shared<const std::vector<Action>>()),
      queue_signal_(std::make_shared<WakeSignal>(outputs_.executor)) {}

ActionsEngine::~ActionsEngine() {
    // The worker finds the engine gone and ends.
    queue_signal_->notify();
}

void ActionsEngine::set_service_link(std::function<bool(ClientMessage)> send,
                                     std::shared_ptr<const std::atomic<bool>> connected) {
    std::call_once(link_once_, [&] {
        link_storage_ = std::make_unique<ServiceLink>(ServiceLink{std::move(send), connected});
        link_.store(link_storage_.get(), std::memory_order_release);
    });
}

void ActionsEngine::replace_actions(std::vector<Action> actions) {
    auto fresh = std::make_shared<const std::vector<Action>>(std::move(actions));
    std::lock_guard lock(actions_mutex_);
    actions_.swap(fresh);
}

void ActionsEngine::set_streamer_name(std::string name) {
    std::lock_guard lock(streamer_mutex_);
    streamer_name_ = std::move(name);
}

std::string ActionsEngine::streamer_name() const {
    std::lock_guard lock(streamer_mutex_);
    return streamer_name_;
}

std::shared_ptr<const std::vector<Action>> ActionsEngine::actions() const {
    std::lock_guard lock(actions_mutex_);
    return actions_;
}

std::optional<Action> ActionsEngine::find_action(std::string_view id) const {
    if (auto action = shared_action(id))
        return *action;
    return std::nullopt;
}

std::shared_ptr<const Action> ActionsEngine::shared_action(std::string_view id) const {
    auto list = actions();
    for (const auto& action : *list)
        if (action.id == id)
            return std::shared_ptr<const Action>(list, &action);  // keeps the list alive
    return nullptr;
}

void ActionsEngine::on_live_event(const LiveTrigger& event) {
    if (actions_paused_)
        return;
    // A snapshot: a later replacement of the list does not disturb this pass.
    const auto list = actions();
    const PreparedEvent prepared(event);
    for (const auto& action : *list) {
        if (!action.enabled || action.steps.empty())
            continue;
        const std::uint32_t n = trigger_matches(action.trigger, prepared);
        for (std::uint32_t i = 0; i < n; ++i)
            start_run(EngineRun{std::shared_ptr<const Action>(list, &action), event});
    }
}

void ActionsEngine::on_run_request(std::string_view id) {
    auto action = shared_action(id);
    if (!action || action->steps.empty())
        return;
    LiveTrigger sample = sample_live_trigger(action->trigger);
    start_run(EngineRun{std::move(action), std::move(sample)});
}

std::chrono::steady_clock::time_point ActionsEngine::monotonic_now() const {
    return outputs_.monotonic_now ? outputs_.monotonic_now() : std::chrono::steady_clock::now();
}

std::int64_t ActionsEngine::wall_ms() const {
    if (outputs_.wall_ms)
        return outputs_.wall_ms();
    return unix_time_ms();
}

void ActionsEngine::start_run(EngineRun run) {
    {
        std::lock_guard lock(cooldowns_mutex_);
        const auto now = monotonic_now();
        auto it = cooldowns_.find(run.action->id);
        if (it != cooldowns_.end()) {
            const auto elapsed =
                now > it->second
                    ? std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count()
                    : 0;
            if (elapsed < static_cast<std::int64_t>(run.action->cooldown_secs))
                return;
            it->second = now;
        } else {
            cooldowns_.emplace(run.action->id, now);
        }
    }
    if (!run.action->queued) {
        spawn_run_task(std::move(run));
        return;
    }
    // Described here, once: the status lists it as often as it is built while the run waits.
    const std::string text = ActionRun_to_json(describe_run(run));
    {
        std::lock_guard lock(queue_mutex_);
        queued_texts_.push_back(text);
        queue_.push_back(QueuedRun{std::move(run), text.size()});
    }
    queue_signal_->notify();
    emit_actions_status();
}

// Not a coroutine: it describes the run for the coroutine that executes it.
boost::asio::awaitable<std::optional<std::string>> ActionsEngine::execute_run(EngineRun run) {
    ActionRun entry = describe_run(run);
    return execute_described(std::move(run), std::move(entry));
}

boost::asio::awaitable<std::optional<std::string>> ActionsEngine::execute_described(
    EngineRun run, ActionRun entry) {
    auto self = shared_from_this();
    const auto shared = std::make_shared<const EngineRun>(std::move(run));
    std::list<std::shared_ptr<const ActionRun>>::iterator listed;
    {
        auto shared_entry = std::make_shared<const ActionRun>(std::move(entry));
        std::lock_guard lock(status_mutex_);
        listed = running_.insert(running_.end(), std::move(shared_entry));
    }
    emit_actions_status();
    std::optional<std::string> error;
    for (const auto& step : shared->action->steps) {
        auto task = run_step(self, step, shared, 0);
        error = co_await std::move(task);
        if (error)
            break;
    }
    {
        std::lock_guard lock(status_mutex_);
        history_.push_front(ActionLog{(*listed)->name, (*listed)->cause,
                                      static_cast<std::uint64_t>(wall_ms()), error});
        running_.erase(listed);
        while (history_.size() > history_size) history_.pop_back();
    }
    emit_actions_status();
    co_return error;
}

void ActionsEngine::empty_action_queue() {
    std::deque<QueuedRun> dropped;
    {
        std::lock_guard lock(queue_mutex_);
        dropped.swap(queue_);
        queued_texts_.clear();
    }
    emit_actions_status();
}

ActionsStatus ActionsEngine::build_actions_status() const {
    auto status = ActionsStatus_from_json(actions_status_json());
    if (!status)
        throw std::logic_error("the status reads back: " + status.error().message);
    return std::move(*status);
}

std::string ActionsEngine::actions_status_json() const {
    std::vector<std::shared_ptr<const ActionRun>> running;
    std::vector<ActionLog> history;
    {
        std::lock_guard lock(status_mutex_);
        running.assign(running_.begin(), running_.end());
        history.assign(history_.begin(), history_.end());
    }
    // The queue's texts are shared, not copied, under the lock: the reading path queues runs.
    QueuedTexts::Snapshot queued;
    {
        std::lock_guard lock(queue_mutex_);
        queued = queued_texts_.snapshot();
    }
    return ActionsStatus_to_json(running, queued.pieces(), history);
}

void ActionsEngine::emit_actions_status() const {
    if (!outputs_.emit_state)
        return;
    outputs_.emit_state("actions-status",
                        state_builder(weak_from_this(), [](const ActionsEngine& engine) {
                            return engine.actions_status_json();
                        }));
}

std::optional<EngineRun> ActionsEngine::take_queued() {
    std::lock_guard lock(queue_mutex_);
    if (queue_.empty())
        return std::nullopt;
    QueuedRun queued = std::move(queue_.front());
    queue_.pop_front();
    queued_texts_.pop_front(queued.text_size);
    return std::move(queued.run);
}

// The worker holds the engine only while it takes or executes a run: an engine that its owners
// dropped is released (tests make many), and its last notice ends the worker.
boost::asio::awaitable<void> ActionsEngine::action_worker(std::weak_ptr<ActionsEngine> engine,
                                                          std::shared_ptr<WakeSignal> signal) {
    for (;;) {
        std::optional<EngineRun> queued;
        if (auto self = engine.lock())
            queued = self->take_queued();
        else
            co_return;
        if (!queued) {
            co_await signal->wait();
            continue;
        }
        auto self = engine.lock();
        if (!self)
            co_return;
        auto task = self->execute_run(std::move(*queued));
        (void)co_await std::move(task);
    }
}

void ActionsEngine::spawn_task(std::string_view name, boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(outputs_.executor, std::move(task), log_failure(name));
}

void ActionsEngine::spawn_action_worker() {
    spawn_task("action_worker", action_worker(weak_from_this(), queue_signal_));
}

void ActionsEngine::spawn_run_task(EngineRun run) {
    auto self = shared_from_this();
    spawn_task(
        "action_run",
        [](std::shared_ptr<ActionsEngine> engine, EngineRun run) -> boost::asio::awaitable<void> {
            auto task = engine->execute_run(std::move(run));
            (void)co_await std::move(task);
        }(std::move(self), std::move(run)));
}

}  // namespace brivol
