/*
 * Turns live events into runs of actions. An event is matched against an unchanging snapshot of
 * the action list and passes the action's cooldown; the run then either waits in the queue, which
 * action_worker empties one run at a time, or starts at once as its own task. Both ways lead to
 * execute_described, which carries out the steps and keeps the running list and the history behind
 * the status. The action list, streamer name, cooldowns and status lists each have their own
 * mutex. The engine must be owned by a shared_ptr, and queued runs move only after
 * spawn_action_worker.
 */
#include "actions/engine.hpp"

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "async/runtime.hpp"
#include "numbers.hpp"
#include "rules/action_texts.hpp"
#include "rules/triggers.hpp"
#include "service/sender.hpp"

namespace brivol {
namespace {

// Finished runs kept for the status; end_run drops the oldest beyond this number.
constexpr std::size_t history_size = 30;

ActionRun describe_run(const EngineRun& run) {
    return ActionRun{run.action->id, display_name(*run.action), describe_live_trigger(run.trigger)};
}

}  // namespace

// Adds one entry, which stands for `count` equal runs, to the open block. Entries are joined by
// commas, so a stretch of them can go into a JSON list as one piece: texts of 40 and 50 bytes get
// the offsets 0 and 41, and the block is then 91 bytes long.
void QueuedTexts::push_back(std::string_view text, std::uint32_t count) {
    if (last_.text.capacity() < block_size) {
        last_.text.reserve(block_size + 1024);  // one block, grown rarely by a long last text
        last_.entries.reserve(block_entries);
    }
    // The comma goes in before the offset is taken, so that no entry's text begins with one.
    if (!last_.entries.empty())
        last_.text += ',';
    last_.entries.push_back(Entry{static_cast<std::uint32_t>(last_.text.size()),
                                  static_cast<std::uint32_t>(text.size()), count});
    // One entry with a higher count is enough to stop texts() from passing the block on as a
    // single piece.
    last_.grouped = last_.grouped || count > 1;
    last_.text += text;
    if (last_.text.size() < block_size && last_.entries.size() < block_entries)
        return;
    // A full block becomes const and shared, which lets snapshots hold it without copying. The
    // open block may be empty after this.
    full_.push_back(std::make_shared<const Block>(std::move(last_)));
    last_ = Block();
}

// Takes away one run, not one entry, and needs a waiting run. With a count of 3, two calls raise
// first_taken_ to 1 and 2, and the third resets it and moves to the next entry. The text stays in
// place until its block is used up.
void QueuedTexts::pop_front() {
    const Block& block = first();
    if (++first_taken_ < block.entries[first_entry_].count)
        return;
    first_taken_ = 0;
    if (++first_entry_ < block.entries.size())
        return;
    first_entry_ = 0;
    // With no full block left, the front block was the open one, which is emptied for reuse rather
    // than removed.
    if (full_.empty())
        last_.clear();
    else
        full_.pop_front();
}

void QueuedTexts::clear() {
    full_.clear();
    last_.clear();
    first_entry_ = 0;
    first_taken_ = 0;
}

// Full blocks are copied as pointers and just the open block as text, so the cost under the
// queue's lock stays small however many bytes wait. Later pushes and pops do not alter what the
// copy sees.
QueuedTexts::Snapshot QueuedTexts::snapshot() const {
    Snapshot copy;
    copy.full_.assign(full_.begin(), full_.end());
    copy.last_ = last_;
    copy.first_entry_ = first_entry_;
    copy.first_taken_ = first_taken_;
    return copy;
}

// Writes views into this snapshot's blocks, so the snapshot must outlive `out`. Four entries of 10
// bytes with the counts 1, 1, 3, 1 have the offsets 0, 11, 22, 33 and give three pieces: bytes 0
// to 21 once, 22 to 32 three times, 33 to 43 once.
void QueuedTexts::Snapshot::texts(std::vector<QueuedText>& out) const {
    out.clear();
    bool first = true;
    const auto add = [&](const Block& block) {
        const std::string_view text = block.text;
        const bool head = first;
        // Only the first block can be partly used; the ones after it start at entry 0.
        const std::size_t from = head ? first_entry_ : 0;
        first = false;
        if (from >= block.entries.size())
            return;
        if (!block.grouped) {
            // Every entry counts one run, so the rest of the block, commas included, is a single
            // piece.
            out.push_back({text.substr(block.entries[from].offset), 1});
            return;
        }
        // The stretch of single runs not written yet: [begin, end) of the block's text.
        std::size_t begin = 0;
        std::size_t end = 0;
        for (std::size_t i = from; i < block.entries.size(); ++i) {
            const Entry& e = block.entries[i];
            // An entry of 3 with 2 already taken has 1 left and joins the stretch of single runs.
            const std::uint32_t left = e.count - (head && i == from ? first_taken_ : 0);
            if (left == 1) {
                // Equal bounds mean that no stretch is open.
                if (begin == end)
                    begin = e.offset;
                end = e.offset + e.size;
                continue;
            }
            if (begin != end)
                out.push_back({text.substr(begin, end - begin), 1});
            begin = end = 0;
            out.push_back({text.substr(e.offset, e.size), left});
        }
        if (begin != end)
            out.push_back({text.substr(begin, end - begin), 1});
    };
    for (const auto& block : full_) add(*block);
    add(last_);
}

// Keeps texts_ and runs_ in step, one entry in both with the same count, while waiting_ counts
// runs: a push of 5 adds one record and raises waiting_ by 5.
void ActionsEngine::RunQueue::push_back(Accepted accepted) {
    texts_.push_back(accepted.text, accepted.count);
    runs_.push_back(QueuedRuns{std::move(accepted.run), accepted.count});
    waiting_ += accepted.count;
}

// Needs a waiting run. The text and the count go down together with the record.
EngineRun ActionsEngine::RunQueue::take_front() {
    texts_.pop_front();
    --waiting_;
    auto& front = runs_.front();
    // Runs are still left in the record, so this one is a copy that shares the action; the last
    // one is moved out below.
    if (--front.count > 0)
        return front.run;
    EngineRun run = std::move(front.run);
    runs_.pop_front();
    return run;
}

// Hands the records to the caller instead of destroying them here, so the caller chooses when they
// are freed.
PopulatedQueue<ActionsEngine::QueuedRuns> ActionsEngine::RunQueue::take_all() {
    PopulatedQueue<QueuedRuns> all;
    all.swap(runs_);
    texts_.clear();
    waiting_ = 0;
    return all;
}

void ActionsEngine::RunQueue::renew() {
    PopulatedQueue<QueuedRuns> renewed;
    // The old records stay until every copy is placed: one freed first would take the next
    // copy's place, as scattered as it was.
    runs_.for_each([&renewed](const QueuedRuns& queued) { renewed.push_back(queued); });
    runs_.swap(renewed);
}

// Starts with an empty list rather than a null pointer, because readers use the list without a
// check.
ActionsEngine::ActionsEngine(EngineOutputs outputs)
    : outputs_(std::move(outputs)),
      actions_(std::make_shared<const ActionList>()),
      queue_(std::make_shared<RunWorkQueue>()) {}

// The worker has its own reference to the queue, so dropping the engine's would not wake it.
ActionsEngine::~ActionsEngine() {
    queue_->close();
}

// The first call wins and later ones change nothing. The object is complete before its pointer is
// stored with release order, so a reader that loads it with acquire order sees it whole.
void ActionsEngine::set_service_sender(ServiceSender sender) {
    std::call_once(sender_once_, [&] {
        sender_storage_ = std::make_unique<const ServiceSender>(std::move(sender));
        sender_.store(sender_storage_.get(), std::memory_order_release);
    });
}

// Builds the list and its indices before taking the lock, then swaps one pointer. A disabled
// action, or one without steps, stays findable by id but enters no index, so no live event starts
// it.
void ActionsEngine::replace_actions(std::vector<Action> actions) {
    auto list = std::make_shared<ActionList>();
    list->actions = std::move(actions);
    list->comment_keys.resize(list->actions.size());
    for (std::size_t i = 0; i < list->actions.size(); ++i) {
        const Action& action = list->actions[i];
        const bool names_gifts =
            action.trigger.kind == TriggerKind::Gift && action.trigger.gift == GiftMatch::Specific;
        if (action.enabled && !action.steps.empty()) {
            if (!names_gifts) {
                list->by_kind[static_cast<std::size_t>(action.trigger.kind)].push_back(i);
            } else {
                for (const std::int64_t id : action.trigger.gift_ids) {
                    auto& named = list->by_gift[id];
                    // An action's ids are handled in one go, so a repeat can only meet its own
                    // index at the back: the ids 7, 7, 9 of action 2 give by_gift[7] = {2} and
                    // by_gift[9] = {2}.
                    if (named.empty() || named.back() != i)
                        named.push_back(i);
                }
            }
        }
        if (action.trigger.kind == TriggerKind::Comment)
            list->comment_keys[i] = comment_key(action.trigger);
    }
    std::shared_ptr<const ActionList> fresh = std::move(list);
    std::lock_guard lock(actions_mutex_);
    // The old list ends up in `fresh`, declared before the lock and so destroyed after the unlock;
    // freeing a long list does not hold up readers.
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

std::shared_ptr<const ActionsEngine::ActionList> ActionsEngine::action_list() const {
    std::lock_guard lock(actions_mutex_);
    return actions_;
}

std::shared_ptr<const std::vector<Action>> ActionsEngine::actions() const {
    auto list = action_list();
    // The pointer names the vector but owns the whole list, so it stays valid after a replacement.
    return std::shared_ptr<const std::vector<Action>>(list, &list->actions);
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
    // Events that arrive during a pause are dropped, not kept for later.
    if (actions_paused_)
        return;
    // A snapshot: a later replacement of the list does not disturb this pass.
    const auto list = action_list();
    const PreparedEvent prepared(event);
    if (!prepared.kind())
        return;
    // Only the actions of the event's kind: no other trigger matches it.
    const auto& of_kind = list->by_kind[static_cast<std::size_t>(*prepared.kind())];
    const auto* gift = std::get_if<LiveTrigger::Gift>(&event.value);
    const auto named = gift ? list->by_gift.find(gift->gift.gift_id) : list->by_gift.end();
    // Covers both an event that is no gift and a gift that no action names.
    if (named == list->by_gift.end()) {
        match_actions(list, of_kind, prepared, event);
        return;
    }
    // Both lists, merged back into list order.
    thread_local std::vector<std::size_t> merged;
    merged.clear();
    // Both inputs are ascending and share no index, since an action enters by_kind or by_gift but
    // not both: {0, 3} and {1, 4} give {0, 1, 3, 4}.
    std::merge(of_kind.begin(), of_kind.end(), named->second.begin(), named->second.end(),
               std::back_inserter(merged));
    match_actions(list, merged, prepared, event);
}

// `indices` must come from this same `list`. A match yields the number of runs to start, zero
// meaning none, and the pointer made for them keeps the whole list alive while they last.
void ActionsEngine::match_actions(const std::shared_ptr<const ActionList>& list,
                                  std::span<const std::size_t> indices,
                                  const PreparedEvent& prepared, const LiveTrigger& event) {
    for (const std::size_t index : indices) {
        const Action& action = list->actions[index];
        if (const std::uint32_t n =
                trigger_matches(action.trigger, prepared, list->comment_keys[index]))
            start_runs(std::shared_ptr<const Action>(list, &action), event, n);
    }
}

// Starts an action by id with a sample event. Neither the pause nor the enabled flag is consulted,
// but the cooldown still applies; an unknown id is ignored.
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

// Tests the runs one after another and returns how many may start. With a cooldown of 5, the last
// start 10 seconds ago and a count of 3, the first passes and renews the time, the other two see 0
// seconds, and the result is 1. A cooldown of 0 lets all 3 pass. Times are kept by id, so they
// survive a replacement of the list.
std::uint32_t ActionsEngine::pass_cooldown(const Action& action, std::uint32_t count) {
    std::lock_guard lock(cooldowns_mutex_);
    std::uint32_t passed = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto now = monotonic_now();
        auto it = cooldowns_.find(action.id);
        if (it != cooldowns_.end()) {
            // Whole seconds, rounded down: 4.9 counts as 4 and fails a cooldown of 5. A reading
            // not later than the stored one counts as 0.
            const auto elapsed =
                now > it->second
                    ? std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count()
                    : 0;
            if (elapsed < static_cast<std::int64_t>(action.cooldown_secs))
                continue;
            it->second = now;
        } else {
            cooldowns_.emplace(action.id, now);
        }
        ++passed;
    }
    return passed;
}

void ActionsEngine::start_run(EngineRun run) {
    start_runs(std::move(run.action), run.trigger, 1);
}

void ActionsEngine::start_runs(std::shared_ptr<const Action> action, const LiveTrigger& event,
                               std::uint32_t count) {
    const std::uint32_t passed = pass_cooldown(*action, count);
    if (passed == 0)
        return;
    // Queued runs of one event share a single record with a count; the others become a separate
    // task each and may overlap.
    if (action->queued) {
        queue_runs(EngineRun{std::move(action), event}, passed);
        return;
    }
    for (std::uint32_t i = 0; i < passed; ++i) spawn_run_task(EngineRun{action, event});
}

void ActionsEngine::queue_runs(EngineRun run, std::uint32_t count) {
    // Described here, once: the status lists it as often as it is built while the runs wait.
    const std::string text = ActionRun_to_json(describe_run(run));
    // The text was made above because `run` is moved away here.
    queue_->push(RunQueue::Accepted{std::move(run), count, text});
    emit_actions_status();
}

asio::awaitable<Result<void>> ActionsEngine::execute_run(EngineRun run) {
    // Awaited: the result comes after the last step, a final webhook included.
    return execute_run(std::move(run), true);
}

// Not a coroutine: it describes the run for the coroutine that executes it, which holds what it
// is given only once each. A storm's runs wait long for their webhooks.
asio::awaitable<Result<void>> ActionsEngine::execute_run(EngineRun run, bool awaited) {
    auto entry = std::make_shared<const ActionRun>(describe_run(run));
    return execute_described(shared_from_this(), std::make_shared<const EngineRun>(std::move(run)),
                             std::move(entry), awaited);
}

// `self` and `shared` live in the coroutine's frame, so the engine and the action's steps outlast
// every wait.
asio::awaitable<Result<void>> ActionsEngine::execute_described(
    std::shared_ptr<ActionsEngine> self, std::shared_ptr<const EngineRun> shared,
    std::shared_ptr<const ActionRun> entry, bool awaited) {
    RunningList::iterator listed;
    {
        std::lock_guard lock(status_mutex_);
        // The iterator is kept until the run ends, while other runs are added and erased, so
        // RunningList needs iterators that survive this. The lock is released before the emit
        // because writing the status takes the same mutex.
        listed = running_.insert(running_.end(), std::move(entry));
    }
    emit_actions_status();
    Result<void> done;
    const auto& steps = shared->action->steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto* webhook = std::get_if<Step::Webhook>(&steps[i].value);
        // An earlier webhook is awaited like other steps, since the steps after it must not start
        // before it is done.
        if (webhook && !awaited && i + 1 == steps.size()) {
            // A storm's runs wait long for their webhooks, most of them for their last step: such
            // a run's request ends it, and its coroutines end now rather than wait.
            auto call = webhook_call(*self, *webhook, *shared);
            // No request was started, so the run ends below like one with a failed step.
            if (!call) {
                done = std::move(call.error());
                break;
            }
            // Ended on the transfers' thread, under the lists' own lock: a post would wake the
            // engine's thread for each event of a storm.
            send_webhook(*outputs_.http_transfers, *outputs_.http, std::move(call->url),
                         std::move(call->body), [self, listed](const Result<void>& outcome) {
                             self->end_run(listed, outcome);
                         });
            // Must return here: the callback ends the run, and reaching end_run below as well
            // would erase `listed` twice. The result says only that the request was handed over;
            // its outcome goes to the history.
            co_return Result<void>{};
        }
        auto task = run_step(self, steps[i], shared, 0);
        done = co_await std::move(task);  // g++ 12 rule 1
        // The first failure ends the run and skips the remaining steps.
        if (!done)
            break;
    }
    end_run(listed, done);
    co_return done;
}

// To be called exactly once for a listed run, from whichever thread finishes it.
void ActionsEngine::end_run(RunningList::iterator listed, const Result<void>& done) {
    std::optional<std::string> error;
    if (!done)
        error = done.error().message;
    {
        std::lock_guard lock(status_mutex_);
        // The name and cause are read from the list entry, so this comes before the erase. The
        // newest run is at the front.
        history_.push_front(ActionLog{(*listed)->name, (*listed)->cause,
                                      static_cast<std::uint64_t>(wall_ms()), std::move(error)});
        running_.erase(listed);
        while (history_.size() > history_size) history_.pop_back();
    }
    emit_actions_status();
}

void ActionsEngine::renew_waiting_runs() {
    // Order and counts stay the same, so no status is emitted.
    queue_->change([](RunQueue& runs) { runs.renew(); });
}

void ActionsEngine::empty_action_queue() {
    // Drops waiting runs; those already started go on.
    queue_->clear();
    emit_actions_status();
}

// Reads back the written JSON, so both forms of the status come from one writer. A failure here
// means that writer and reader disagree, hence the exception.
ActionsStatus ActionsEngine::build_actions_status() const {
    auto status = ActionsStatus_from_json(actions_status_json());
    if (!status)
        throw std::logic_error("the status reads back: " + status.error().message);
    return std::move(*status);
}

std::string ActionsEngine::actions_status_json() const {
    std::string out;
    write_actions_status(out);
    return out;
}

void ActionsEngine::write_actions_status(std::string& out) const {
    std::vector<std::shared_ptr<const ActionRun>> running;
    std::vector<ActionLog> history;
    {
        std::lock_guard lock(status_mutex_);
        running.assign(running_.begin(), running_.end());
        history.assign(history_.begin(), history_.end());
    }
    // The queue's texts are shared, not copied, under the lock: the reading path queues runs.
    const QueuedTexts::Snapshot queued =
        queue_->read([](const RunQueue& runs) { return runs.texts(); });
    // Kept from one status to the next on the thread that writes them (the main loop).
    thread_local std::vector<QueuedText> texts;
    // The views point into `queued`, which therefore has to live until the JSON is written.
    queued.texts(texts);
    ActionsStatus_to_json(out, running, texts, history);
    // Gives back a buffer left over from a much longer queue: a capacity of 8192 is released at
    // 2000 pieces and kept at 2100. Either way no view outlasts the snapshot.
    if (texts.capacity() > 4096 && texts.size() < texts.capacity() / 4)
        texts = std::vector<QueuedText>();
    else
        texts.clear();
}

void ActionsEngine::emit_actions_status() const {
    if (!outputs_.emit_state)
        return;
    // Made at the first emit, not in the constructor, where weak_from_this would still be empty.
    // The builder holds a weak pointer and so does not keep the engine alive.
    std::call_once(status_builder_once_, [this] {
        status_builder_ =
            state_builder(weak_from_this(), [](const ActionsEngine& engine, std::string& payload) {
                engine.write_actions_status(payload);
            });
    });
    outputs_.emit_state("actions-status", status_builder_);
}

// The worker holds the engine only while it executes a run: an engine that its owners dropped
// is released (tests make many), and closing the queue ends the worker.
asio::awaitable<void> ActionsEngine::action_worker(std::weak_ptr<ActionsEngine> engine,
                                                   std::shared_ptr<RunWorkQueue> queue) {
    for (;;) {
        auto queued = co_await queue->next();
        if (!queued)
            co_return;
        auto self = engine.lock();
        if (!self)
            co_return;
        // Awaited before the next run is taken, so this worker's runs do not overlap. The result
        // can be dropped, as end_run has already put any error into the history.
        auto task = self->execute_run(std::move(*queued));
        (void)co_await std::move(task);
    }
}

// No strand: the engine's tasks wait on one thing at a time; the step that waits on two (the key
// press) takes its own.
void ActionsEngine::spawn_task(std::string_view name, asio::awaitable<void> task) {
    asio::co_spawn(outputs_.executor, std::move(task), log_failure(name));
}

void ActionsEngine::spawn_action_worker() {
    // Call it once: a second worker on the same queue would let queued runs overlap.
    spawn_task("action_worker", action_worker(weak_from_this(), queue_));
}

// The run's own coroutine is the task: no frame around it to hold the run once more.
void ActionsEngine::spawn_run_task(EngineRun run) {
    // Not awaited: `false` lets a final webhook finish the run after its coroutine is gone.
    asio::co_spawn(outputs_.executor, execute_run(std::move(run), false),
                   log_failure("action_run"));
}

}  // namespace brivol
