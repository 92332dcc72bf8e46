#pragma once

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "shell/core.hpp"

namespace brivol {

// A window as the headless host keeps it.
struct HeadlessWindow {
    WindowSpec settings;
    PhysicalPosition position;  // outer
    PhysicalSize size;          // inner
    double scale = 1.0;
    bool minimized = false;
    bool visible = true;
    bool focused = false;
    std::uint8_t alpha = 255;
    // A sign-in window: its private session's hosts and cookies.
    bool sign_in = false;
    std::vector<std::string> sign_in_hosts;
    std::vector<Cookie> cookies;
};

// The host for tests and the driver: a thread of its own plays the main loop; windows,
// events, dialogs and opened addresses are kept in memory.
class HeadlessHost final : public WindowHost {
public:
    HeadlessHost();
    ~HeadlessHost() override;  // stops the loop and joins its thread

    // Any thread but the loop's: runs `f` on the loop and waits for its result.
    template <class F>
    auto on_loop(F f) -> std::invoke_result_t<F&> {
        std::packaged_task<std::invoke_result_t<F&>()> task(std::move(f));
        auto result = task.get_future();
        post_main([&task] { task(); });
        return result.get();
    }
    // Any thread but the loop's: runs the core's start-up on the loop and waits for it.
    Result<void> start();

    // Test controls, any thread but the loop's. Monitors default to one 1920 x 1080 at scale 1.
    void set_monitors(std::vector<Monitor> monitors);
    void set_monitors_fail(bool fail);
    void set_create_failure(std::optional<std::string> message);  // window creation fails with it
    std::optional<HeadlessWindow> window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    void user_move(std::string_view label, PhysicalPosition position);
    void user_resize(std::string_view label, PhysicalSize size);
    void user_minimize(std::string_view label, bool minimized);
    void user_close(std::string_view label);  // close request, then destroyed
    void push_save_answer(std::optional<std::filesystem::path> path);
    std::vector<SaveDialog> save_dialogs() const;  // every save dialog shown, in order
    // The next open dialog's choice (empty: cancelled); without one, a dialog is cancelled.
    void push_open_answer(std::vector<std::filesystem::path> paths);
    std::vector<std::string> opened() const;   // addresses and paths given to the opener
    std::vector<std::string> dragged() const;  // labels of the windows a drag was started on
    bool loop_ended() const;
    // A sign-in window's cookies, as its pages would set them; dropped with the window.
    void set_cookies(std::string_view label, std::vector<Cookie> cookies);
    void set_cookie_failure(bool fail);             // every cookie read fails while set
    std::vector<std::string> cookie_reads() const;  // the addresses read, in order
    bool wait_for_cookie_reads(std::size_t count, std::chrono::milliseconds limit) const;

    // Events as the pages got them, in order: each is also handed to the sink when one is set,
    // on the loop thread as it is delivered, before it shows here. With `keep` false they are
    // handed to the sink only: for long runs, whose record would only grow.
    void set_event_sink(std::function<void(const EmittedEvent&)> sink, bool keep = true);
    std::vector<EmittedEvent> events() const;
    bool wait_for_event(std::string_view event, std::chrono::milliseconds limit) const;
    // The script evaluations a web view host would have made: one per batch and window that
    // shows the program's pages.
    std::size_t script_evaluations() const;

    // Any thread but the loop's: starts when not started, then waits until the last window is
    // gone; returns 0.
    int run() override;
    bool on_main_thread() const override;
    void post_main(std::function<void()> f) override;
    void post_main_after(std::chrono::milliseconds delay, std::function<void()> f) override;
    void deliver(std::span<const EmittedEvent> batch) override;
    bool has_window(std::string_view label) const override;
    Result<void> create_window(const WindowSpec& settings) override;
    Result<void> unminimize(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> set_focus(std::string_view label) override;
    Result<void> close(std::string_view label) override;
    Result<void> destroy(std::string_view label) override;
    Result<PhysicalPosition> outer_position(std::string_view label) const override;
    Result<PhysicalSize> inner_size(std::string_view label) const override;
    Result<double> scale_factor(std::string_view label) const override;
    Result<bool> is_minimized(std::string_view label) const override;
    Result<void> set_opacity(std::string_view label, std::uint8_t alpha) override;
    Result<std::vector<Monitor>> monitors() const override;
    Result<void> on_window_event(std::string_view label, WindowEventHandler handler) override;
    Result<void> start_dragging(std::string_view label) override;
    Result<void> create_sign_in_window(const SignInWindowSpec& spec) override;
    void read_cookies(std::string_view label, std::string url, CookiesHandler done) override;
    Result<std::optional<std::filesystem::path>> save_file_dialog(
        const SaveDialog& dialog) override;
    Result<std::vector<std::filesystem::path>> open_file_dialog(const OpenDialog& dialog) override;
    Result<void> open_url(std::string_view url) override;
    Result<void> open_path(const std::filesystem::path& path) override;
    Result<void> reveal_item(const std::filesystem::path& path) override;

private:
    struct Slot {
        HeadlessWindow window;
        std::vector<WindowEventHandler> handlers;
    };
    // `f` on the window under `label` with the lock held, or the "window not found" failure.
    template <class F>
    auto with_slot(std::string_view label, F&& f) const {
        std::lock_guard lock(mutex_);
        return with_window(windows_, label, f);
    }
    void fire(std::string_view label, WindowEvent event);  // loop thread
    void remove(std::string_view label);                   // loop thread

    asio::io_context loop_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> loop_work_;
    std::thread loop_thread_;
    std::atomic<bool> started_{false};

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;
    mutable std::map<std::string, Slot, std::less<>> windows_;  // changed by non-const members only
    std::vector<Monitor> monitors_{{0, 0, 1920, 1080, 1.0}};
    bool monitors_fail_ = false;
    std::optional<std::string> create_failure_;
    bool had_window_ = false;
    bool ended_ = false;
    std::vector<EmittedEvent> events_;
    bool keep_events_ = true;
    std::size_t script_evaluations_ = 0;
    std::function<void(const EmittedEvent&)> event_sink_;
    std::deque<std::optional<std::filesystem::path>> save_answers_;
    std::vector<SaveDialog> save_dialogs_;
    std::deque<std::vector<std::filesystem::path>> open_answers_;
    std::vector<std::string> opened_;
    std::vector<std::string> dragged_;
    bool cookie_failure_ = false;
    std::vector<std::string> cookie_reads_;
};

// The core on a headless host, for tests and the driver.
class HeadlessShell : public Shell {
public:
    // `data_home` replaces $XDG_DATA_HOME when given.
    explicit HeadlessShell(AppContext context,
                           std::optional<std::filesystem::path> data_home = std::nullopt);

    HeadlessHost& host() const { return static_cast<HeadlessHost&>(Shell::host()); }

    // Any thread but the loop's: hands a call to the loop; the future gets its answer.
    std::future<Answer> call(std::string name, json::BufferedValue args,
                             std::string window = "main", std::optional<std::string> origin = {});
    std::future<Answer> call_raw(std::string name, RawBody body, std::string window = "main");
    // As a web view hands a page's message over; the message is read on the loop.
    std::future<Answer> call_message(std::string name, std::shared_ptr<PageMessage> message,
                                     std::string origin, std::string window = "main");

private:
    std::future<Answer> post_call(std::string window, std::optional<std::string> origin,
                                  std::string name,
                                  std::variant<json::BufferedValue, RawBody> payload);
};

}  // namespace brivol
