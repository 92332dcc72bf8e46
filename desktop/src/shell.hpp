#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "config.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "result.hpp"

namespace brivol {

namespace asio = boost::asio;

// What a page receives for one command call: the JSON text of a result or of an error value.
struct Answer {
    bool ok = false;
    std::string json;
    bool operator==(const Answer&) const = default;
};

// One-shot answer channel to the calling page; copies share the one answer.
class Reply {
public:
    // Any thread; the sink forwards the answer to the page (the shell marshals it to its loop).
    using Sink = std::function<void(Answer)>;
    Reply() = default;
    explicit Reply(Sink sink);
    // Each returns false (and does nothing) when the call was answered already.
    bool ok(std::string json_text);
    bool fail(std::string_view message);  // the message travels as a JSON string
    bool answer(Answer answer);
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A raw byte body with the request's headers, for commands that take a file's bytes.
struct RawBody {
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> headers;
    // Case-insensitive header lookup.
    std::optional<std::string> header(std::string_view name) const;
};

// One call of a page, as the shell hands it to the dispatcher.
struct CommandCall {
    std::string window;  // label of the calling window
    std::string origin;  // origin of the calling page; app_origin for the program's own pages
    std::string name;
    std::variant<json::BufferedValue, RawBody>
        payload;  // a JSON object of named arguments, or bytes
    Reply reply;
};

// The shell's invalid-args text for one argument of `command`.
Error invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// The value under `key` of a call's named arguments (nullptr when absent and `optional`), or
// the shell's text for a missing key or a bytes payload.
Result<const json::BufferedValue*> arg_value(const CommandCall& call, std::string_view command,
                                             std::string_view key, bool optional);

// One named argument read by the JSON layer's rules for T; an optional T may be absent. A
// failure is the shell's invalid-args text naming `command`.
template <class T>
Result<T> read_arg(const CommandCall& call, std::string_view command, std::string_view key) {
    auto v = arg_value(call, command, key, json::detail::IsOptional<T>::value);
    if (!v)
        return v.error();
    Result<T> out(boost::system::in_place_value);
    if (!*v)
        return out;
    json::Failure failure;
    if (!json::read(**v, *out, failure))
        return invalid_args(command, key, failure.message);
    return out;
}

// A monitor in physical pixels with its scale factor.
struct Monitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    bool operator==(const Monitor&) const = default;
};

// A point in physical pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

// A size in physical pixels.
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// Window events that the program's handlers see.
enum class WindowEvent { Moved, Resized, CloseRequested, Destroyed, Focused, Other };

// Called on the main thread for each event of one window; dropped with the window.
using WindowEventHandler = std::function<void(WindowEvent)>;

// A file-type filter of a native file dialog.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

// A native save dialog.
struct SaveDialog {
    std::string title;
    std::string file_name;  // suggested name
    FileFilter filter;
};

// A native open dialog.
struct OpenDialog {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
};

// Worker threads for async commands and long-lived tasks, plus the blocking pool.
class Runtime {
public:
    explicit Runtime(unsigned workers = 4, unsigned blocking = 8);
    ~Runtime();  // stops the workers and joins them
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor();
    asio::thread_pool& blocking_pool() { return blocking_; }
    void stop();

private:
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> workers_;
    asio::thread_pool blocking_;
};

// Runs `f` through `post` and resumes the awaiting coroutine with its result on its own executor.
// `f` must not throw: report failures in its result.
template <class Post, class F>
auto run_via(Post post, F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [post = std::move(post), f = std::move(f)](auto handler) mutable {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                post([fn = std::make_shared<F>(std::move(f)), shared] {
                    (*fn)();
                    auto ex = asio::get_associated_executor(*shared);
                    asio::post(ex, [shared] { std::move (*shared)(); });
                });
            },
            asio::use_awaitable);
    } else {
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
            [post = std::move(post), f = std::move(f)](auto handler) mutable {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                post([fn = std::make_shared<F>(std::move(f)), shared] {
                    auto result = std::make_shared<R>((*fn)());
                    auto ex = asio::get_associated_executor(*shared);
                    asio::post(ex, [shared, result] { std::move (*shared)(std::move(*result)); });
                });
            },
            asio::use_awaitable);
    }
}

// A co_spawn completion for a named task: one diagnostic line when the task ended by an exception.
inline auto log_failure(std::string_view task) {
    return [task = std::string(task)](std::exception_ptr failure) {
        if (!failure)
            return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task %s failed: %s\n", task.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "task %s failed\n", task.c_str());
        }
    };
}

// The desktop web-view shell the program codes against: windows by label, shared records,
// events to pages, folders, dialogs, opener and the runtime. One per process.
class Shell {
public:
    using SetupHook = std::function<Result<void>(Shell&)>;
    // Main thread. Returns false when the name is not the program's; the call is then unanswered.
    using CommandHandler = std::function<bool(Shell&, CommandCall&)>;

    explicit Shell(AppContext context);
    virtual ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    const AppContext& context() const { return context_; }
    Runtime& runtime() { return *runtime_; }

    void set_setup(SetupHook hook) { setup_ = std::move(hook); }
    void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

    // Main thread: runs the loop until the last window is gone; returns the exit code. When the
    // loop is ready it calls start_app(); a failure is written to stderr and ends with status 101.
    virtual int run() = 0;

    // Main thread, once the loop is ready: creates the configured windows, then runs the setup
    // hook. The error is the shell's start-up failure message ("Failed to setup app: ...").
    Result<void> start_app();

    // Main thread: the permission check, then the program's handler or the shell's own commands;
    // answers refused and unknown calls with the shell's texts.
    void handle_call(CommandCall call);

    // Shared state records, one per type. Any thread. Registering a present type keeps the old one.
    template <class T>
    void manage(std::shared_ptr<T> record) {
        std::lock_guard lock(records_mutex_);
        records_.try_emplace(std::type_index(typeid(T)), std::move(record));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(records_mutex_);
        auto it = records_.find(std::type_index(typeid(T)));
        return it == records_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // The application-data folder: $XDG_DATA_HOME (else ~/.local/share) joined with the identifier.
    virtual Result<std::filesystem::path> app_data_dir() const;

    // Any thread: runs `f` on the main loop, later.
    virtual void post_main(std::function<void()> f) = 0;
    // From a coroutine on the runtime: runs `f` on the main loop and resumes with its result.
    template <class F>
    auto on_main(F f) -> asio::awaitable<std::invoke_result_t<F&>> {
        return run_via([this](std::function<void()> job) { post_main(std::move(job)); },
                       std::move(f));
    }
    // From a coroutine on the runtime: runs `f` on the blocking pool and resumes with its result.
    template <class F>
    auto on_blocking(F f) -> asio::awaitable<std::invoke_result_t<F&>> {
        return run_via(
            [this](std::function<void()> job) {
                asio::post(runtime_->blocking_pool(), std::move(job));
            },
            std::move(f));
    }

    // Any thread: emits an event to every page; the payload is a JSON text, delivered as a string.
    virtual void emit(std::string event, std::string payload) = 0;

    // Windows, by label. Main thread only.
    virtual bool has_window(std::string_view label) const = 0;
    // Fails when a window with that label exists already.
    virtual Result<void> create_window(const WindowSpec& settings) = 0;
    virtual Result<void> unminimize(std::string_view label) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> set_focus(std::string_view label) = 0;
    virtual Result<void> close(std::string_view label) = 0;    // a close request, as by the user
    virtual Result<void> destroy(std::string_view label) = 0;  // at once, no close request
    virtual Result<PhysicalPosition> outer_position(std::string_view label) const = 0;
    virtual Result<PhysicalSize> inner_size(std::string_view label) const = 0;
    virtual Result<double> scale_factor(std::string_view label) const = 0;
    virtual Result<bool> is_minimized(std::string_view label) const = 0;
    virtual Result<void> set_opacity(std::string_view label, std::uint8_t alpha) = 0;
    virtual Result<std::vector<Monitor>> monitors() const = 0;
    virtual Result<void> on_window_event(std::string_view label, WindowEventHandler handler) = 0;

    // Dialogs. Worker or blocking-pool thread only: block until the user answers.
    virtual Result<std::optional<std::filesystem::path>> save_file_dialog(
        const SaveDialog& dialog) = 0;  // nullopt: cancelled
    virtual Result<std::vector<std::filesystem::path>> open_file_dialog(
        const OpenDialog& dialog) = 0;  // empty: cancelled

    // Opener: the user's default application. Any thread.
    virtual Result<void> open_url(std::string_view url) = 0;
    virtual Result<void> open_path(const std::filesystem::path& path) = 0;
    // Shows the folder that holds `path` in the file manager. Any thread.
    virtual Result<void> reveal_item(const std::filesystem::path& path) = 0;
    // Main thread: the window follows the pointer, as when its title bar is dragged.
    virtual Result<void> start_dragging(std::string_view label) = 0;

protected:
    // Stops the runtime's threads; a derived destructor calls it before its members go.
    void stop_runtime();

private:
    // Main thread: a granted shell command ("plugin:group|command"); false when not offered.
    bool handle_builtin(CommandCall& call);

    AppContext context_;
    std::unique_ptr<Runtime> runtime_;
    SetupHook setup_;
    CommandHandler handler_;
    mutable std::mutex records_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> records_;
};

// Provided by the GTK shell unit, linked into the program only: the shell the program runs.
std::unique_ptr<Shell> make_gtk_shell(AppContext context);
// Provided by the assets unit: the embedded interface files behind AssetSource.
std::shared_ptr<const AssetSource> embedded_asset_source();

}  // namespace brivol
