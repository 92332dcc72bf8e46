#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "async/runtime.hpp"
#include "config.hpp"
#include "result.hpp"
#include "shell/call.hpp"
#include "shell/host.hpp"

namespace brivol {

// The program's core on top of its window host: shared records, the runtime, the permission
// check and the dispatch of page calls. One per process.
class Shell {
public:
    using SetupHook = std::function<Result<void>(Shell&)>;

    // `data_home` replaces $XDG_DATA_HOME when given.
    Shell(AppContext context, std::unique_ptr<WindowHost> host,
          std::optional<std::filesystem::path> data_home = std::nullopt);
    ~Shell();  // stops the runtime, then the host
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    const AppContext& context() const { return context_; }
    Runtime& runtime() { return *runtime_; }
    WindowHost& host() const { return *host_; }

    void set_setup(SetupHook hook) { setup_ = std::move(hook); }
    // Main thread: `work` runs on the main loop at the first trim once a storm has calmed down
    // (see trim_when_calm), before the free pages go back: for parts that move what outlives a
    // storm into fresh memory.
    void when_calm(std::function<void()> work) { calm_work_.push_back(std::move(work)); }
    // The one command table, made by make_command_table; it must outlive the shell.
    void set_commands(std::span<const CommandEntry> table) { commands_ = table; }

    // Runs the host's loop; returns its exit code.
    int run() { return host_->run(); }

    // Main thread, once the loop is ready: creates the configured windows, then runs the setup
    // hook. The error is the shell's start-up failure message ("Failed to setup app: ...").
    Result<void> start_app();
    // As start_app(), ending the process with status 101 and the message on a failure.
    void start_app_or_exit();

    // Main thread: the permission check, then the command's row; answers refused and unknown
    // calls with the shell's texts.
    void handle_call(CommandCall call);
    // Main thread: a page's call as the web view gives it. `name` is the command's name, or for a
    // longer one than max_command_name bytes at least that many bytes and one more. The name and
    // the permission check come first; then the message's lengths are checked against the
    // limits (max_page_message, the command's BodyLimit) before any text is taken from it.
    void handle_page_message(std::string window, std::string origin, std::string name, Reply reply,
                             PageMessage& message);

    // Shared state records, one per type. Any thread. Registering a present type keeps the old one.
    template <class T>
    void manage(std::shared_ptr<T> record) {
        std::lock_guard lock(records_mutex_);
        if (records_.try_emplace(std::type_index(typeid(T)), std::move(record)).second)
            registered_.emplace_back(typeid(T));
    }
    // The types registered so far, in the order of registration.
    std::vector<std::type_index> registered() const {
        std::lock_guard lock(records_mutex_);
        return registered_;
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(records_mutex_);
        auto it = records_.find(std::type_index(typeid(T)));
        return it == records_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // Events to the pages, any thread, never blocking: everything emitted during one main-loop
    // iteration reaches each page in one batch, in emission order. Batches are at least
    // `delivery_pace` apart: what comes sooner waits for the next.
    void emit(std::string event, std::string payload);
    // A state event: `build` makes its payload on the main loop when the batch is delivered; a
    // pending one of the same name is dropped, and the event takes its place at the back.
    void emit_state(std::string event, StateBuilder build);
    // Main loop: delivers what is pending now, without waiting for its turn (the delivery that
    // emitting posts is this call).
    void flush_events();

    // The application-data folder: $XDG_DATA_HOME (else ~/.local/share) joined with the identifier.
    Result<std::filesystem::path> app_data_dir() const;

    // From a coroutine on the runtime: runs `f` on the main loop and resumes with its result.
    // g++ 12 rule 2
    template <class F>
    auto on_main(F f) -> asio::awaitable<std::invoke_result_t<F&>> {
        return run_via([this](std::function<void()> job) { host_->post_main(std::move(job)); },
                       std::move(f));
    }

private:
    // The permission check and the lookup: the row, or nullptr once the refusal is answered.
    // A name that is not `lookup`ed is in no row.
    const CommandEntry* admit(const std::string& window, const std::string& origin,
                              const std::string& name, Reply& reply, bool lookup) const;

    // An event waiting for the next delivery: a payload, or the builder of a state event's.
    struct PendingEvent {
        std::string event;
        std::string payload;
        StateBuilder build;
    };
    // Appends `node` (one event) to the batch; the first event of a batch posts its delivery.
    void enqueue(std::list<PendingEvent> node);
    // The pending state event of that name, if one waits; under `events_mutex_`.
    std::vector<std::list<PendingEvent>::iterator>::iterator pending_state(std::string_view event);

    AppContext context_;
    std::optional<std::filesystem::path> data_home_;
    SetupHook setup_;
    std::span<const CommandEntry> commands_;
    // Before the records, so that it goes after them: a record that signals or drops a channel
    // as it goes still finds the runtime's services (stopped, not yet destroyed).
    std::unique_ptr<Runtime> runtime_;
    mutable std::mutex records_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> records_;
    std::vector<std::type_index> registered_;
    // The batch of the current main-loop iteration. A list, so that a state event moves to the
    // back without a copy; `pending_states_` points at its state events (a handful of names).
    std::mutex events_mutex_;
    std::list<PendingEvent> pending_;
    std::vector<std::list<PendingEvent>::iterator> pending_states_;
    // Main loop, per state event: the buffer its last payload was written in, and how soon the
    // next may be built. A page takes a while over a large state (a queue of thousands of runs
    // is megabytes): the next one waits a second for every `state_bytes_per_second` of the last,
    // so that however many runs a storm holds, building and showing its states costs the main
    // loop and the page a bounded share (a state of 256 KiB four times a second, one of 1 MiB
    // once); a newer snapshot emitted meanwhile is held and replaces the held one.
    struct StateSlot {
        std::string payload;
        std::chrono::steady_clock::time_point not_before;
        StateBuilder held;
    };
    std::map<std::string, StateSlot, std::less<>> states_;
    static constexpr double state_bytes_per_second = 1024.0 * 1024;
    // Main loop: hands the held snapshot of `event` back to the next batch.
    void release_held(const std::string& event);
    static constexpr std::size_t kept_payload_room = 64 * 1024;
    // A page shows at most a frame's worth: in a storm, a batch per frame instead of one per
    // iteration spares the page thousands of evaluations a second and the snapshots their builds.
    static constexpr std::chrono::milliseconds delivery_pace{16};
    std::chrono::steady_clock::time_point last_delivery_;  // under `events_mutex_`
    // After a storm, the allocator keeps the pages its frames and payloads were freed from, in
    // pieces between what lives on. Once at least `storm_events` have been delivered and then
    // fewer than `calm_events` in `calm_period` (a storm that fell behind sends its states alone,
    // one a frame, while its backlog drains), the runtime forgets its ended waits and the free
    // pages go back to the system; again every period for `late_trims` periods, for what the
    // storm's last runs, sounds and connections free after it. Main loop.
    static constexpr std::size_t storm_events = 10000;
    static constexpr std::size_t calm_events = 100;
    static constexpr std::chrono::seconds calm_period{1};
    static constexpr int late_trims = 30;
    std::size_t delivered_since_trim_ = 0;
    std::optional<std::size_t> delivered_at_check_;  // while a check waits
    std::vector<std::function<void()>> calm_work_;
    // Gives the free pages back if the events have calmed down since the last check, else
    // checks again after `calm_period`; `left` more trims follow a calm one.
    void trim_when_calm(int left = late_trims);
    // Last, so that it goes first: its loop may still run jobs that use the members above.
    std::unique_ptr<WindowHost> host_;
};

// Sends an event to the windows, for parts that emit without knowing the shell.
EmitEvent emitter(Shell& shell);
// Sends a state event to the windows, for parts that emit without knowing the shell.
EmitState state_emitter(Shell& shell);

}  // namespace brivol
