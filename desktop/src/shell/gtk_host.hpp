/*
 * Declares the GTK implementation of WindowHost and the function that makes it. Calls that act on
 * a window belong to the main thread; posting, file dialogs and the opener calls may come from
 * another thread and are carried to the main loop. GTK and WebKit state stays behind Impl, so
 * including this header needs neither library.
 */
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "shell/host.hpp"

namespace brivol {

// The program's host: GTK 3 windows holding WebKitGTK web views that show the embedded files.
class GtkHost final : public WindowHost {
public:
    // Main thread; opens the display. Throws when GTK cannot start.
    GtkHost();
    // Drops the jobs still queued and keeps timed jobs that are still waiting from running.
    ~GtkHost() override;

    // Blocks in the GTK loop until the windows are gone, then returns 0.
    int run() override;
    bool on_main_thread() const override;
    // Jobs run in the order in which they were posted.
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

    // Both dialogs block the calling thread until the user answers.
    Result<std::optional<std::filesystem::path>> save_file_dialog(
        const SaveDialog& dialog) override;
    Result<std::vector<std::filesystem::path>> open_file_dialog(const OpenDialog& dialog) override;

    Result<void> open_url(std::string_view url) override;
    Result<void> open_path(const std::filesystem::path& path) override;
    // Success means that the request was queued, not that the file manager answered.
    Result<void> reveal_item(const std::filesystem::path& path) override;

    struct Impl;  // GTK and WebKit state, private to the unit

private:
    std::unique_ptr<Impl> impl_;
};

// The program's host; linked into the program only.
std::unique_ptr<WindowHost> make_gtk_host();

}  // namespace brivol
