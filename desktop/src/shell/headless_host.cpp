#include "shell/headless_host.hpp"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brivol {
namespace {

std::int32_t to_physical(double logical, double scale) {
    return static_cast<std::int32_t>(std::lround(logical * scale));
}

std::uint32_t to_physical_size(double logical, double scale) {
    return static_cast<std::uint32_t>(std::lround(std::max(0.0, logical) * scale));
}

// Whether the window shows the program's pages, which alone hear events.
bool shows_app(const HeadlessWindow& window, std::string_view app_origin) {
    const std::string_view url = window.settings.url;
    if (window.sign_in)
        return false;
    return url.find("://") == std::string_view::npos ||
           (url.starts_with(app_origin) &&
            (url.size() == app_origin.size() || url[app_origin.size()] == '/'));
}

}  // namespace

HeadlessHost::HeadlessHost()
    : loop_work_(asio::make_work_guard(loop_)), loop_thread_([this] { loop_.run(); }) {}

HeadlessHost::~HeadlessHost() {
    loop_work_.reset();
    loop_.stop();
    if (loop_thread_.joinable())
        loop_thread_.join();
}

Result<void> HeadlessHost::start() {
    started_ = true;
    return on_loop([this] { return core().start_app(); });
}

void HeadlessHost::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
}

void HeadlessHost::set_monitors_fail(bool fail) {
    std::lock_guard lock(mutex_);
    monitors_fail_ = fail;
}

void HeadlessHost::set_create_failure(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    create_failure_ = std::move(message);
}

std::optional<HeadlessWindow> HeadlessHost::window(std::string_view label) const {
    auto found = with_slot(label, [](const Slot& slot) { return slot.window; });
    return found ? std::optional<HeadlessWindow>(*found) : std::nullopt;
}

std::vector<std::string> HeadlessHost::window_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, slot] : windows_) labels.push_back(label);
    return labels;
}

void HeadlessHost::user_move(std::string_view label, PhysicalPosition position) {
    on_loop([&] {
        (void)with_slot(label, [&](Slot& slot) { slot.window.position = position; });
        fire(label, WindowEvent::Moved);
    });
}

void HeadlessHost::user_resize(std::string_view label, PhysicalSize size) {
    on_loop([&] {
        (void)with_slot(label, [&](Slot& slot) { slot.window.size = size; });
        fire(label, WindowEvent::Resized);
    });
}

void HeadlessHost::user_minimize(std::string_view label, bool minimized) {
    on_loop(
        [&] { (void)with_slot(label, [&](Slot& slot) { slot.window.minimized = minimized; }); });
}

void HeadlessHost::user_close(std::string_view label) {
    on_loop([&] {
        if (!has_window(label))
            return;
        fire(label, WindowEvent::CloseRequested);
        remove(label);
    });
}

void HeadlessHost::push_open_answer(std::vector<std::filesystem::path> paths) {
    std::lock_guard lock(mutex_);
    open_answers_.push_back(std::move(paths));
}

void HeadlessHost::push_save_answer(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    save_answers_.push_back(std::move(path));
}

std::vector<std::string> HeadlessHost::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> HeadlessHost::dragged() const {
    std::lock_guard lock(mutex_);
    return dragged_;
}

bool HeadlessHost::loop_ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void HeadlessHost::set_cookies(std::string_view label, std::vector<Cookie> cookies) {
    (void)with_slot(label, [&cookies](Slot& slot) { slot.window.cookies = std::move(cookies); });
}

void HeadlessHost::set_cookie_failure(bool fail) {
    std::lock_guard lock(mutex_);
    cookie_failure_ = fail;
}

std::vector<std::string> HeadlessHost::cookie_reads() const {
    std::lock_guard lock(mutex_);
    return cookie_reads_;
}

bool HeadlessHost::wait_for_cookie_reads(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return cookie_reads_.size() >= count; });
}

void HeadlessHost::set_event_sink(std::function<void(const EmittedEvent&)> sink, bool keep) {
    std::lock_guard lock(mutex_);
    event_sink_ = std::move(sink);
    keep_events_ = keep;
}

std::vector<EmittedEvent> HeadlessHost::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::size_t HeadlessHost::script_evaluations() const {
    std::lock_guard lock(mutex_);
    return script_evaluations_;
}

bool HeadlessHost::wait_for_event(std::string_view event, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return std::any_of(events_.begin(), events_.end(),
                           [&](const EmittedEvent& e) { return e.event == event; });
    });
}

int HeadlessHost::run() {
    if (!started_) {
        started_ = true;
        on_loop([this] { core().start_app_or_exit(); });
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_; });
    return 0;
}

bool HeadlessHost::on_main_thread() const {
    return std::this_thread::get_id() == loop_thread_.get_id();
}

void HeadlessHost::post_main(std::function<void()> f) {
    asio::post(loop_, std::move(f));
}

void HeadlessHost::post_main_after(std::chrono::milliseconds delay, std::function<void()> f) {
    auto timer = std::make_shared<asio::steady_timer>(loop_, delay);
    timer->async_wait([timer, f = std::move(f)](const boost::system::error_code& ec) {
        if (!ec)
            f();
    });
}

void HeadlessHost::deliver(std::span<const EmittedEvent> batch) {
    BRIVOL_MAIN_THREAD_ONLY();
    const std::string_view app_origin = core().context().config.app_origin;
    std::function<void(const EmittedEvent&)> sink;
    {
        std::lock_guard lock(mutex_);
        sink = event_sink_;
    }
    // The sink first: a test that waits for an event finds it handed over as well.
    if (sink)
        for (const auto& event : batch) sink(event);
    {
        std::lock_guard lock(mutex_);
        if (keep_events_)
            events_.insert(events_.end(), batch.begin(), batch.end());
        for (const auto& [label, slot] : windows_)
            script_evaluations_ += shows_app(slot.window, app_origin) ? 1 : 0;
    }
    changed_.notify_all();
}

bool HeadlessHost::has_window(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return bool(with_slot(label, [](const Slot&) {}));
}

Result<void> HeadlessHost::create_window(const WindowSpec& settings) {
    BRIVOL_MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    if (windows_.contains(settings.label))
        return Error{"a window with label `" + settings.label + "` already exists"};
    if (create_failure_)
        return Error{*create_failure_};
    const Monitor primary = monitors_.empty() ? Monitor{0, 0, 1920, 1080, 1.0} : monitors_.front();
    const double scale = primary.scale;
    Slot slot;
    slot.window.settings = settings;
    slot.window.scale = scale;
    slot.window.size = {to_physical_size(settings.width, scale),
                        to_physical_size(settings.height, scale)};
    if (settings.position) {
        slot.window.position = {to_physical(settings.position->x, scale),
                                to_physical(settings.position->y, scale)};
    } else if (settings.center) {
        const auto w = static_cast<std::int64_t>(slot.window.size.width);
        const auto h = static_cast<std::int64_t>(slot.window.size.height);
        slot.window.position = {static_cast<std::int32_t>(primary.x + (primary.width - w) / 2),
                                static_cast<std::int32_t>(primary.y + (primary.height - h) / 2)};
    }
    slot.window.visible = settings.visible;
    slot.window.focused = settings.focus;
    windows_.emplace(settings.label, std::move(slot));
    had_window_ = true;
    return {};
}

Result<void> HeadlessHost::unminimize(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label, [](Slot& slot) { slot.window.minimized = false; });
}

Result<void> HeadlessHost::show(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label, [](Slot& slot) { slot.window.visible = true; });
}

Result<void> HeadlessHost::set_focus(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label, [this](Slot& slot) {
        for (auto& [other, s] : windows_) s.window.focused = false;
        slot.window.focused = true;
    });
}

Result<void> HeadlessHost::close(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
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

Result<void> HeadlessHost::destroy(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    if (!has_window(label))
        return no_window(label);
    remove(label);
    return {};
}

Result<PhysicalPosition> HeadlessHost::outer_position(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label, [](const Slot& slot) { return slot.window.position; });
}

Result<PhysicalSize> HeadlessHost::inner_size(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label, [](const Slot& slot) { return slot.window.size; });
}

Result<double> HeadlessHost::scale_factor(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label, [](const Slot& slot) { return slot.window.scale; });
}

Result<bool> HeadlessHost::is_minimized(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label, [](const Slot& slot) { return slot.window.minimized; });
}

Result<void> HeadlessHost::set_opacity(std::string_view label, std::uint8_t alpha) {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label, [alpha](Slot& slot) { slot.window.alpha = alpha; });
}

Result<std::vector<Monitor>> HeadlessHost::monitors() const {
    BRIVOL_MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    if (monitors_fail_)
        return Error{"no display"};
    return monitors_;
}

Result<void> HeadlessHost::on_window_event(std::string_view label, WindowEventHandler handler) {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label,
                     [&handler](Slot& slot) { slot.handlers.push_back(std::move(handler)); });
}

Result<void> HeadlessHost::start_dragging(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return with_slot(label, [this, label](Slot&) { dragged_.emplace_back(label); });
}

Result<void> HeadlessHost::create_sign_in_window(const SignInWindowSpec& spec) {
    BRIVOL_MAIN_THREAD_ONLY();
    if (!sign_in_allows(spec.url, spec.hosts))
        return Error{"a sign-in window shows https pages of its hosts only: " + spec.url};
    WindowSpec settings;
    settings.label = spec.label;
    settings.url = spec.url;
    settings.title = spec.title;
    settings.width = spec.width;
    settings.height = spec.height;
    settings.center = true;
    if (auto created = create_window(settings); !created)
        return created;
    (void)with_slot(spec.label, [&spec](Slot& slot) {
        slot.window.sign_in = true;
        slot.window.sign_in_hosts = spec.hosts;
    });
    return set_focus(spec.label);
}

void HeadlessHost::read_cookies(std::string_view label, std::string url, CookiesHandler done) {
    BRIVOL_MAIN_THREAD_ONLY();
    auto cookies = with_slot(label, [this](const Slot& slot) -> Result<std::vector<Cookie>> {
        if (!slot.window.sign_in)
            return Error{"not a sign-in window"};
        if (cookie_failure_)
            return Error{"the cookie store did not answer"};
        return slot.window.cookies;
    });
    {
        std::lock_guard lock(mutex_);
        cookie_reads_.push_back(std::move(url));
    }
    changed_.notify_all();
    // As in a web view, the answer comes later.
    post_main([done = std::move(done), cookies = std::move(cookies)]() mutable {
        done(std::move(cookies));
    });
}

Result<std::optional<std::filesystem::path>> HeadlessHost::save_file_dialog(
    const SaveDialog& dialog) {
    std::lock_guard lock(mutex_);
    save_dialogs_.push_back(dialog);
    if (save_answers_.empty())
        return std::optional<std::filesystem::path>{};
    auto answer = std::move(save_answers_.front());
    save_answers_.pop_front();
    return answer;
}

std::vector<SaveDialog> HeadlessHost::save_dialogs() const {
    std::lock_guard lock(mutex_);
    return save_dialogs_;
}

Result<std::vector<std::filesystem::path>> HeadlessHost::open_file_dialog(const OpenDialog&) {
    std::lock_guard lock(mutex_);
    if (open_answers_.empty())
        return std::vector<std::filesystem::path>{};
    auto answer = std::move(open_answers_.front());
    open_answers_.pop_front();
    return answer;
}

Result<void> HeadlessHost::open_url(std::string_view url) {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return {};
}

Result<void> HeadlessHost::open_path(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    opened_.push_back(path.string());
    return {};
}

Result<void> HeadlessHost::reveal_item(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    opened_.push_back(path.parent_path().string());
    return {};
}

void HeadlessHost::fire(std::string_view label, WindowEvent event) {
    std::vector<WindowEventHandler> handlers;
    (void)with_slot(label, [&handlers](const Slot& slot) { handlers = slot.handlers; });
    for (auto& handler : handlers) handler(event);
}

void HeadlessHost::remove(std::string_view label) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end())
            return;
        handlers = std::move(it->second.handlers);
        windows_.erase(it);
    }
    for (auto& handler : handlers) handler(WindowEvent::Destroyed);
    handlers.clear();
    {
        std::lock_guard lock(mutex_);
        if (had_window_ && windows_.empty())
            ended_ = true;
    }
    changed_.notify_all();
}

HeadlessShell::HeadlessShell(AppContext context, std::optional<std::filesystem::path> data_home)
    : Shell(std::move(context), std::make_unique<HeadlessHost>(), std::move(data_home)) {}

std::future<Answer> HeadlessShell::call(std::string name, json::BufferedValue args,
                                        std::string window, std::optional<std::string> origin) {
    return post_call(std::move(window), std::move(origin), std::move(name), std::move(args));
}

std::future<Answer> HeadlessShell::call_raw(std::string name, RawBody body, std::string window) {
    return post_call(std::move(window), std::nullopt, std::move(name), std::move(body));
}

std::future<Answer> HeadlessShell::call_message(std::string name,
                                                std::shared_ptr<PageMessage> message,
                                                std::string origin, std::string window) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    host().post_main([this, name = std::move(name), message = std::move(message),
                      origin = std::move(origin), window = std::move(window), promise]() mutable {
        handle_page_message(
            std::move(window), std::move(origin), std::move(name),
            Reply([promise](Answer answer) { promise->set_value(std::move(answer)); }), *message);
    });
    return future;
}

std::future<Answer> HeadlessShell::post_call(std::string window, std::optional<std::string> origin,
                                             std::string name,
                                             std::variant<json::BufferedValue, RawBody> payload) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    CommandCall call{std::move(window), origin.value_or(context().config.app_origin),
                     std::move(name), std::move(payload),
                     Reply([promise](Answer answer) { promise->set_value(std::move(answer)); })};
    host().post_main([this, call = std::move(call)]() mutable { handle_call(std::move(call)); });
    return future;
}

}  // namespace brivol
