/*
 * Plays the part of a windowing platform in memory: windows are records in a map, and a thread of
 * its own stands in for the main loop. Commands, simulated user actions and close requests run on
 * that loop, while mutex_ guards the records that other threads read or set. Handlers and the
 * event sink are copied or moved out under the lock and called after its release, so they can call
 * back into the shell. When the last window goes, ended_ is set and run() returns.
 */
#include "shell_headless.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "permissions.hpp"

namespace brivol {
namespace {

Error no_window(std::string_view label) {
    return Error{"window not found: " + std::string(label)};
}

// Halves round away from zero: 10 at scale 1.25 is 12.5 and becomes 13, and -10 becomes -13.
std::int32_t to_physical(double logical, double scale) {
    return static_cast<std::int32_t>(std::lround(logical * scale));
}

// A negative size becomes 0 first, as it would turn into a huge number in the unsigned type.
std::uint32_t to_physical_size(double logical, double scale) {
    return static_cast<std::uint32_t>(std::lround(std::max(0.0, logical) * scale));
}

}  // namespace

// The work guard keeps loop_.run() from returning before the first job is posted.
HeadlessShell::HeadlessShell(AppContext context, std::optional<std::filesystem::path> data_home)
    : Shell(std::move(context)),
      data_home_(std::move(data_home)),
      loop_work_(asio::make_work_guard(loop_)),
      loop_thread_([this] { loop_.run(); }) {}

// The runtime stops while the loop still turns, then the loop itself ends. Jobs still queued at
// loop_.stop() are not run, and the join makes sure that the loop thread is done with this object
// before its members go.
HeadlessShell::~HeadlessShell() {
    stop_runtime();
    loop_work_.reset();
    loop_.stop();
    if (loop_thread_.joinable())
        loop_thread_.join();
}

Result<void> HeadlessShell::start() {
    // Set before the attempt, so run() does not start the app a second time, even after a failed
    // start.
    started_ = true;
    return on_loop([this] { return start_app(); });
}

std::future<Answer> HeadlessShell::call(std::string name, json::BufferedValue args,
                                        std::string window, std::optional<std::string> origin) {
    // The promise is shared with the reply because this function returns before the answer is
    // there. The reply may be given once: a second set_value would throw.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    // Without an explicit origin the call counts as coming from the app's own pages.
    CommandCall call{std::move(window), origin.value_or(context().config.app_origin),
                     std::move(name), std::move(args),
                     Reply([promise](Answer answer) { promise->set_value(std::move(answer)); })};
    post_main([this, call = std::move(call)]() mutable { handle_call(std::move(call)); });
    return future;
}

std::future<Answer> HeadlessShell::call_raw(std::string name, RawBody body, std::string window) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    CommandCall call{std::move(window), context().config.app_origin, std::move(name),
                     std::move(body),
                     Reply([promise](Answer answer) { promise->set_value(std::move(answer)); })};
    post_main([this, call = std::move(call)]() mutable { handle_call(std::move(call)); });
    return future;
}

void HeadlessShell::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
}

void HeadlessShell::set_monitors_fail(bool fail) {
    std::lock_guard lock(mutex_);
    monitors_fail_ = fail;
}

// The message stays in force for each later create_window until nullopt clears it.
void HeadlessShell::set_create_failure(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    create_failure_ = std::move(message);
}

// Returns a copy, so the caller can read it without the lock; later changes to the window do not
// show in it.
std::optional<HeadlessWindow> HeadlessShell::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const Slot* slot = find(label);
    if (!slot)
        return std::nullopt;
    return slot->window;
}

std::vector<std::string> HeadlessShell::window_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, slot] : windows_) labels.push_back(label);
    return labels;
}

void HeadlessShell::user_move(std::string_view label, PhysicalPosition position) {
    // The lambda refers to the arguments of this call, so on_loop must have finished it before
    // returning. The new position is stored before the event fires, so a handler that asks for it
    // reads the new one.
    on_loop([&] {
        {
            std::lock_guard lock(mutex_);
            if (Slot* slot = find(label))
                slot->window.position = position;
        }
        fire(label, WindowEvent::Moved);
    });
}

void HeadlessShell::user_resize(std::string_view label, PhysicalSize size) {
    on_loop([&] {
        {
            std::lock_guard lock(mutex_);
            if (Slot* slot = find(label))
                slot->window.size = size;
        }
        fire(label, WindowEvent::Resized);
    });
}

void HeadlessShell::user_minimize(std::string_view label, bool minimized) {
    // Changes the state without firing a window event.
    on_loop([&] {
        std::lock_guard lock(mutex_);
        if (Slot* slot = find(label))
            slot->window.minimized = minimized;
    });
}

void HeadlessShell::user_close(std::string_view label) {
    on_loop([&] {
        if (!has_window(label))
            return;
        // Handlers hear CloseRequested while the window still exists, then Destroyed from
        // remove(). They cannot hold the window open, as the removal follows in any case.
        fire(label, WindowEvent::CloseRequested);
        remove(label);
    });
}

void HeadlessShell::push_save_answer(std::optional<std::filesystem::path> path) {
    // Answers are used up in the order they were pushed; a nullopt entry is a dialog that the user
    // cancels.
    std::lock_guard lock(mutex_);
    save_answers_.push_back(std::move(path));
}

std::vector<std::string> HeadlessShell::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void HeadlessShell::set_event_sink(std::function<void(const EmittedEvent&)> sink) {
    std::lock_guard lock(mutex_);
    event_sink_ = std::move(sink);
}

std::vector<EmittedEvent> HeadlessShell::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Looks through the events recorded so far, not just new ones, so an event emitted before the call
// makes it return true at once. False means that the limit passed without it.
bool HeadlessShell::wait_for_event(std::string_view event, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return std::any_of(events_.begin(), events_.end(),
                           [&](const EmittedEvent& e) { return e.event == event; });
    });
}

Result<std::filesystem::path> HeadlessShell::app_data_dir() const {
    // With a data home of "/tmp/a" and the identifier "app" the result is "/tmp/a/app".
    if (data_home_)
        return {boost::system::in_place_value, *data_home_ / context().config.identifier};
    return Shell::app_data_dir();
}

int HeadlessShell::run() {
    if (!started_) {
        if (auto started = start(); !started) {
            std::fprintf(stderr, "%s\n", started.error().message.c_str());
            // _Exit runs no destructors and need not flush streams, so the message is flushed
            // first.
            std::fflush(stderr);
            std::_Exit(101);
        }
    }
    std::unique_lock lock(mutex_);
    // The condition is checked before the first wait, so run() returns at once if the last window
    // went before it was called.
    changed_.wait(lock, [&] { return ended_; });
    return 0;
}

bool HeadlessShell::loop_ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void HeadlessShell::post_main(std::function<void()> f) {
    // Queues the job even when the caller is on the loop thread, so it never runs inside this
    // call.
    asio::post(loop_, std::move(f));
}

// Runs on the caller's thread. The event is recorded before the waiters are woken, so
// wait_for_event finds it, and the sink is called last, on a copy, so that it can be replaced
// meanwhile.
void HeadlessShell::emit(std::string event, std::string payload) {
    EmittedEvent emitted{std::move(event), std::move(payload)};
    std::function<void(const EmittedEvent&)> sink;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(emitted);
        sink = event_sink_;
    }
    changed_.notify_all();
    if (sink)
        sink(emitted);
}

bool HeadlessShell::has_window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return find(label) != nullptr;
}

Result<void> HeadlessShell::create_window(const WindowSpec& settings) {
    std::lock_guard lock(mutex_);
    // A taken label is reported before any failure set through set_create_failure.
    if (find(settings.label))
        return Error{"a window with label `" + settings.label + "` already exists"};
    if (create_failure_)
        return Error{*create_failure_};
    // The first monitor counts as the primary one. With an empty list the window is placed as if
    // on a 1920 by 1080 screen at scale 1.
    const Monitor primary = monitors_.empty() ? Monitor{0, 0, 1920, 1080, 1.0} : monitors_.front();
    const double scale = primary.scale;
    Slot slot;
    slot.window.settings = settings;
    slot.window.scale = scale;
    slot.window.size = {to_physical_size(settings.width, scale), to_physical_size(settings.height, scale)};
    if (settings.position) {
        slot.window.position = {to_physical(settings.position->x, scale),
                                to_physical(settings.position->y, scale)};
    } else if (settings.center) {
        // Signed 64-bit values let a window larger than the monitor get a negative offset instead
        // of wrapping round. An 800 by 600 window at scale 1.5 measures 1200 by 900, so on a 1920
        // by 1080 monitor at the origin it lands at 360, 90.
        const auto w = static_cast<std::int64_t>(slot.window.size.width);
        const auto h = static_cast<std::int64_t>(slot.window.size.height);
        slot.window.position = {static_cast<std::int32_t>(primary.x + (primary.width - w) / 2),
                                static_cast<std::int32_t>(primary.y + (primary.height - h) / 2)};
    }
    slot.window.visible = settings.visible;
    slot.window.focused = settings.focus;
    windows_.emplace(settings.label, std::move(slot));
    // Lets remove() tell a shell whose windows have gone from one that has not opened any.
    had_window_ = true;
    return {};
}

Result<void> HeadlessShell::unminimize(std::string_view label) {
    std::lock_guard lock(mutex_);
    Slot* slot = find(label);
    if (!slot)
        return no_window(label);
    slot->window.minimized = false;
    return {};
}

Result<void> HeadlessShell::show(std::string_view label) {
    std::lock_guard lock(mutex_);
    Slot* slot = find(label);
    if (!slot)
        return no_window(label);
    slot->window.visible = true;
    return {};
}

Result<void> HeadlessShell::set_focus(std::string_view label) {
    std::lock_guard lock(mutex_);
    Slot* slot = find(label);
    if (!slot)
        return no_window(label);
    // Focus is taken from the other windows first, so at most one has it after this call.
    for (auto& [other, s] : windows_) s.window.focused = false;
    slot->window.focused = true;
    return {};
}

Result<void> HeadlessShell::close(std::string_view label) {
    if (!has_window(label))
        return no_window(label);
    // As on a real loop, the close request is delivered after the caller returns.
    post_main([this, label = std::string(label)] {
        if (!has_window(label))
            return;
        fire(label, WindowEvent::CloseRequested);
        remove(label);
    });
    return {};
}

Result<void> HeadlessShell::destroy(std::string_view label) {
    if (!has_window(label))
        return no_window(label);
    // Handlers get Destroyed without a CloseRequested, on the caller's thread and before this
    // returns.
    remove(label);
    return {};
}

Result<PhysicalPosition> HeadlessShell::outer_position(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const Slot* slot = find(label);
    if (!slot)
        return no_window(label);
    return slot->window.position;
}

Result<PhysicalSize> HeadlessShell::inner_size(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const Slot* slot = find(label);
    if (!slot)
        return no_window(label);
    return slot->window.size;
}

Result<double> HeadlessShell::scale_factor(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const Slot* slot = find(label);
    if (!slot)
        return no_window(label);
    return slot->window.scale;
}

Result<bool> HeadlessShell::is_minimized(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const Slot* slot = find(label);
    if (!slot)
        return no_window(label);
    return slot->window.minimized;
}

Result<void> HeadlessShell::set_opacity(std::string_view label, std::uint8_t alpha) {
    std::lock_guard lock(mutex_);
    Slot* slot = find(label);
    if (!slot)
        return no_window(label);
    slot->window.alpha = alpha;
    return {};
}

Result<std::vector<Monitor>> HeadlessShell::monitors() const {
    std::lock_guard lock(mutex_);
    if (monitors_fail_)
        return Error{"no display"};
    return monitors_;
}

Result<void> HeadlessShell::on_window_event(std::string_view label, WindowEventHandler handler) {
    std::lock_guard lock(mutex_);
    Slot* slot = find(label);
    if (!slot)
        return no_window(label);
    // Handlers add up rather than replace each other, and fire() calls them in the order they were
    // added.
    slot->handlers.push_back(std::move(handler));
    return {};
}

Result<std::optional<std::filesystem::path>> HeadlessShell::save_file_dialog(const SaveDialog&) {
    std::lock_guard lock(mutex_);
    // With no answer prepared, the dialog behaves as if cancelled instead of blocking.
    if (save_answers_.empty())
        return std::optional<std::filesystem::path>{};
    auto answer = std::move(save_answers_.front());
    save_answers_.pop_front();
    return answer;
}

Result<std::vector<std::filesystem::path>> HeadlessShell::open_file_dialog(const OpenDialog&) {
    // An empty list means cancelled, so this dialog never yields a file.
    return std::vector<std::filesystem::path>{};
}

Result<void> HeadlessShell::open_url(std::string_view url) {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return {};
}

Result<void> HeadlessShell::open_path(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    opened_.push_back(path.string());
    return {};
}

Result<void> HeadlessShell::reveal_item(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // Records the folder, not the item: "/a/b.txt" adds "/a" to the same list that open_url and
    // open_path fill.
    opened_.push_back(path.parent_path().string());
    return {};
}

Result<void> HeadlessShell::start_dragging(std::string_view label) {
    if (!find(label))
        return Error{"window not found"};
    std::lock_guard lock(mutex_);
    dragged_.emplace_back(label);
    return {};
}

std::vector<std::string> HeadlessShell::dragged() const {
    std::lock_guard lock(mutex_);
    return dragged_;
}

// Takes no lock itself, so methods that hold mutex_ can call it. The pointer is good until the
// window is erased.
HeadlessShell::Slot* HeadlessShell::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

const HeadlessShell::Slot* HeadlessShell::find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

void HeadlessShell::fire(std::string_view label, WindowEvent event) {
    // Works on a copy, so a handler may add another handler or remove the window without upsetting
    // the loop. A label without a window has no handlers, and nothing is called.
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        if (const Slot* slot = find(label))
            handlers = slot->handlers;
    }
    for (auto& handler : handlers) handler(event);
}

void HeadlessShell::remove(std::string_view label) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        // A window that is already gone ends the call here, so its handlers hear Destroyed once.
        if (it == windows_.end())
            return;
        // The handlers are moved out and the window erased before they are called, so has_window
        // is false for the label when Destroyed arrives.
        handlers = std::move(it->second.handlers);
        windows_.erase(it);
    }
    for (auto& handler : handlers) handler(WindowEvent::Destroyed);
    // Releases what the handlers captured before ended_ can let run() return.
    handlers.clear();
    {
        std::lock_guard lock(mutex_);
        // Checked afresh after the handlers, as one of them may have opened another window; the
        // loop then goes on.
        if (had_window_ && windows_.empty())
            ended_ = true;
    }
    changed_.notify_all();
}

}  // namespace brivol
