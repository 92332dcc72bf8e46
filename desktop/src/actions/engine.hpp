#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "actions/populated.hpp"
#include "actions/queued_texts.hpp"
#include "async/sync.hpp"
#include "async/work_queue.hpp"
#include "model/actions.hpp"
#include "model/actions_status.hpp"
#include "platform/http.hpp"
#include "result.hpp"
#include "rules/webhook.hpp"
#include "shell/events.hpp"
#include "sounds/audio.hpp"
#include "sounds/library.hpp"

namespace brivol {

class ElasticPool;
inline constexpr std::size_t trigger_kinds =
    brivol_decl(static_cast<TriggerKind*>(nullptr)).names.size();
struct ClientMessage;
class PreparedEvent;
struct ServiceSender;

// One accepted run: the action as it was when the run was accepted, and the live event that
// caused it. The action is shared, never changed: a list the service replaces later leaves it be.
struct EngineRun {
    std::shared_ptr<const Action> action;
    LiveTrigger trigger;
};

// The engine's ways out of the process, fixed at creation.
struct EngineOutputs {
    // Sends "actions-status" to the interface; a failure to deliver is ignored by the callee.
    EmitState emit_state;
    asio::any_io_executor executor;           // the runtime the runs are tasks of
    asio::thread_pool* fast_pool = nullptr;   // sound-file reads
    ElasticPool* slow_pool = nullptr;         // the key presses' calls to the display
    HttpTransfers* http_transfers = nullptr;  // webhooks waiting for their answer
    SoundLibrary sounds;                      // audio thread no. 1, "sounds", the sound-site client
    std::shared_ptr<const HttpClient> http;   // webhooks: no user agent, 10 s
    // Runs a minecraft step's command text, its placeholders filled from the fields, through
    // the game-mod bridge; a failure is the French text.
    std::function<asio::awaitable<Result<void>>(std::string commands,
                                                std::vector<WebhookField> fields)>
        minecraft;
    // The two clocks; the real ones when empty.
    std::function<std::chrono::steady_clock::time_point()> monotonic_now;
    std::function<std::int64_t()> wall_ms;
};

// The actions engine's shared record ("engine"): the action list the live service last sent,
// the streamer's name, cooldowns, the run queue, the running runs and history, and the pause
// switch. Any thread; each part has its own mutex, held only to copy or update.
class ActionsEngine : public std::enable_shared_from_this<ActionsEngine> {
public:
    static constexpr std::string_view record_key = "engine";  // its key in commands' errors
    explicit ActionsEngine(EngineOutputs outputs);
    ~ActionsEngine();  // closes the run queue: its worker ends

    const SoundLibrary& sounds() const { return outputs_.sounds; }
    const EngineOutputs& outputs() const { return outputs_; }
    FifoLock& wheel_lock() { return wheel_lock_; }

    // Sets the sending end to the live service once; a later offer is dropped.
    void set_service_sender(ServiceSender sender);
    // Whether the message went on the outgoing queue: the sender is set, the service is
    // connected and the queue took it. Never waits.
    bool send_to_service(ClientMessage message) const;

    // What the live service's messages change, handled at once.
    void replace_actions(std::vector<Action> actions);
    void set_streamer_name(std::string name);
    void set_actions_paused(bool paused) { actions_paused_ = paused; }
    bool actions_paused() const { return actions_paused_; }
    // The matching pass of one live event: every enabled action with steps, in list order.
    void on_live_event(const LiveTrigger& event);
    // A run request by id: ignored for an unknown id or an action without steps.
    void on_run_request(std::string_view id);

    std::shared_ptr<const std::vector<Action>> actions() const;  // an immutable snapshot
    std::optional<Action> find_action(std::string_view id) const;
    // The first action of the list with that id, shared with the list; nullptr when none.
    std::shared_ptr<const Action> shared_action(std::string_view id) const;
    std::string streamer_name() const;

    // Applies the cooldown, then queues the run or starts it as its own task.
    void start_run(EngineRun run);
    // start_run of `count` runs of one action for one event, in one pass.
    void start_runs(std::shared_ptr<const Action> action, const LiveTrigger& event,
                    std::uint32_t count);
    // Runs the steps at once, listed as running, then recorded in the history. A failure is the
    // failed step's text.
    asio::awaitable<Result<void>> execute_run(EngineRun run);
    // Drops every waiting run, then emits.
    void empty_action_queue();
    // Any thread: moves the waiting runs' records into fresh memory. A storm's were allocated
    // among those of thousands of runs since ended, and each then kept a page of its own;
    // copied together once the storm is over, they share a few.
    void renew_waiting_runs();
    ActionsStatus build_actions_status() const;
    // The same snapshot as build_actions_status, as its JSON text: the payload of
    // "actions-status" and the answer of actions_status.
    std::string actions_status_json() const;
    // The same text, written into `out` in place of what it holds.
    void write_actions_status(std::string& out) const;
    // Tells the interface that the status changed; the payload is built when it is delivered.
    void emit_actions_status() const;
    // Starts the queue worker; once, at start-up.
    void spawn_action_worker();
    // Starts one task that performs execute_run; nobody waits for it.
    void spawn_run_task(EngineRun run);
    // Starts a detached task on the engine's runtime.
    void spawn_task(std::string_view name, asio::awaitable<void> task);

    std::chrono::steady_clock::time_point monotonic_now() const;
    std::int64_t wall_ms() const;

private:
    // Runs accepted together for one event, waiting in the queue: `count` runs alike.
    struct QueuedRuns {
        EngineRun run;
        std::uint32_t count = 1;
    };
    // What waits in the run queue: runs accepted together wait as one entry, described once, in
    // the storm's storage; they leave one run at a time.
    class RunQueue {
    public:
        // `count` runs like `run`, described by `text` as the status writes it.
        struct Accepted {
            EngineRun run;
            std::uint32_t count = 1;
            std::string_view text;
        };
        void push_back(Accepted accepted);
        bool empty() const { return runs_.empty(); }
        std::size_t size() const { return waiting_; }  // runs
        EngineRun take_front();
        // Every waiting run, to be dropped; the descriptions' room is kept.
        PopulatedQueue<QueuedRuns> take_all();
        // The waiting runs copied into fresh memory, all before any old one goes.
        void renew();
        QueuedTexts::Snapshot texts() const { return texts_.snapshot(); }

    private:
        PopulatedQueue<QueuedRuns> runs_;
        QueuedTexts texts_;
        std::size_t waiting_ = 0;
    };
    using RunWorkQueue = WorkQueue<RunQueue::Accepted, RunQueue>;

    static asio::awaitable<void> action_worker(std::weak_ptr<ActionsEngine> engine,
                                               std::shared_ptr<RunWorkQueue> queue);
    // The action list, and per trigger kind the actions that a live event of that kind may
    // start (enabled, with steps), in list order.
    struct ActionList {
        std::vector<Action> actions;
        std::array<std::vector<std::size_t>, trigger_kinds> by_kind;
        // The gift actions that name their gifts, per gift: a gift that an action does not name
        // never starts it. The gift list of by_kind holds the other gift actions.
        std::unordered_map<std::int64_t, std::vector<std::size_t>> by_gift;
        std::vector<std::string> comment_keys;  // each comment trigger's, as comments meet it
    };

    std::shared_ptr<const ActionList> action_list() const;
    // The matching pass over the actions at `indices` of the list, in that order.
    void match_actions(const std::shared_ptr<const ActionList>& list,
                       std::span<const std::size_t> indices, const PreparedEvent& prepared,
                       const LiveTrigger& event);
    // How many of `count` runs of the action pass its cooldown, each on its own.
    std::uint32_t pass_cooldown(const Action& action, std::uint32_t count);
    // Queues `count` runs like `run`, described once.
    void queue_runs(EngineRun run, std::uint32_t count);
    using RunningList = std::list<std::shared_ptr<const ActionRun>>;
    // execute_run; a run that nobody awaits hands its last webhook over and ends when it ends.
    asio::awaitable<Result<void>> execute_run(EngineRun run, bool awaited);
    asio::awaitable<Result<void>> execute_described(std::shared_ptr<ActionsEngine> self,
                                                    std::shared_ptr<const EngineRun> run,
                                                    std::shared_ptr<const ActionRun> entry,
                                                    bool awaited);
    // The run listed at `listed` ended with `done`: into the history, then emits.
    void end_run(RunningList::iterator listed, const Result<void>& done);

    EngineOutputs outputs_;
    FifoLock wheel_lock_;

    mutable std::mutex actions_mutex_;
    std::shared_ptr<const ActionList> actions_;
    mutable std::mutex streamer_mutex_;
    std::string streamer_name_;

    std::once_flag sender_once_;
    std::atomic<const ServiceSender*> sender_{nullptr};
    std::unique_ptr<const ServiceSender> sender_storage_;

    std::mutex cooldowns_mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> cooldowns_;

    // Shared with its worker, which may outlive the engine.
    const std::shared_ptr<RunWorkQueue> queue_;

    mutable std::mutex status_mutex_;
    // Shared, so that a snapshot copies no text under the lock however many runs wait.
    RunningList running_;
    std::deque<ActionLog> history_;

    std::atomic<bool> actions_paused_{false};

    // The one "actions-status" builder, made at the first emission (it needs the engine shared):
    // each run accepted in a storm hands the page a copy, which allocates nothing.
    mutable std::once_flag status_builder_once_;
    mutable StateBuilder status_builder_;
};

// One step; a failure is its French text. Runs in the run's task; nested steps run at depth + 1,
// at most 3.
asio::awaitable<Result<void>> run_step(std::shared_ptr<ActionsEngine> engine, Step step,
                                       std::shared_ptr<const EngineRun> run, std::uint8_t depth);

// The labels a wheel step sends: each slice's cleaned label, else a name for what it does.
std::vector<std::string> wheel_labels(const std::vector<Action>& list,
                                      const std::vector<WheelSlice>& slices);

// A number below n (n > 0) from the system's random source, else from the clock.
std::uint64_t random_below(std::uint64_t n);

// A webhook step's request for a run: its address and form, or why it cannot be sent.
struct WebhookCall {
    std::string url;
    std::string body;
};
Result<WebhookCall> webhook_call(const ActionsEngine& engine, const Step::Webhook& step,
                                 const EngineRun& run);

// The outcome of one webhook request to `url` (made sendable), as the webhook step reports it.
// Waits without holding a thread.
asio::awaitable<Result<void>> call_webhook(HttpTransfers& transfers,
                                           std::shared_ptr<const HttpClient> http, std::string url,
                                           std::string body);
// The same request for a caller that keeps no coroutine waiting: `done` gets the outcome on the
// thread of `transfers`.
void send_webhook(HttpTransfers& transfers, const HttpClient& http, std::string url,
                  std::string body, std::function<void(Result<void>)> done);

}  // namespace brivol
