#include "coach.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include "json/record.hpp"
#include "platform/files.hpp"
#include "text.hpp"

namespace brivol {

// The coach window's placement file and command arguments, until the coach family has its own
// source.
BRIVOL_COMPILE(Placement, CoachWindowOpacityArgs)
namespace {

constexpr std::size_t placement_max_size = 4096;
constexpr double default_width = 440;
constexpr double default_height = 170;
constexpr double min_width = 320;
constexpr double min_height = 120;
constexpr double max_side = 32767;  // the largest window side X11 takes
constexpr double probe_dx = 40;
constexpr double probe_dy = 20;
constexpr std::uint32_t min_percent = 20;
constexpr std::uint32_t max_percent = 100;

std::optional<Placement> read_saved_placement(const Shell& shell) {
    const auto path = coach_placement_path(shell);
    if (!path)
        return std::nullopt;
    auto text = read_file(*path, placement_max_size);
    if (!text || !is_utf8(*text))
        return std::nullopt;
    auto placement = parse_placement(*text);
    if (!placement)
        return std::nullopt;
    return *placement;
}

}  // namespace

Result<Placement> parse_placement(std::string_view text) {
    auto placement = json::from_json<Placement>(text);
    if (placement && !(std::isfinite(placement->x) && std::isfinite(placement->y) &&
                       std::isfinite(placement->width) && std::isfinite(placement->height)))
        return Error{"placement values must be finite"};
    return placement;
}

std::string placement_to_json(const Placement& placement) {
    return json::to_json(placement);
}

bool placement_on_monitors(const Placement& placement, std::span<const Monitor> monitors) {
    const double px = placement.x + probe_dx;
    const double py = placement.y + probe_dy;
    return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
        const double mx = m.x / m.scale;
        const double my = m.y / m.scale;
        const double mw = m.width / m.scale;
        const double mh = m.height / m.scale;
        return mx <= px && px < mx + mw && my <= py && py < my + mh;
    });
}

WindowSpec coach_window_spec(const std::optional<Placement>& placement) {
    WindowSpec window;
    window.label = coach_label;
    window.url = "index.html";
    window.title = "Coach Brivol";
    window.min_width = min_width;
    window.min_height = min_height;
    if (placement) {
        window.position = LogicalPosition{placement->x, placement->y};
        // A hand-edited size past what a window side can hold would overflow the toolkit's
        // integers; the window manager caps a large one anyway.
        window.width = std::clamp(placement->width, min_width, max_side);
        window.height = std::clamp(placement->height, min_height, max_side);
    } else {
        window.center = true;
        window.width = default_width;
        window.height = default_height;
    }
    window.resizable = true;
    window.decorations = false;
    window.always_on_top = true;
    window.shadow = false;
    window.focus = true;
    return window;
}

std::optional<std::filesystem::path> coach_placement_path(const Shell& shell) {
    auto folder = shell.app_data_dir();
    if (!folder)
        return std::nullopt;
    return *folder / coach_placement_file;
}

void save_coach_placement(Shell& shell, WindowEvent event) {
    if (event != WindowEvent::Moved && event != WindowEvent::Resized)
        return;
    const auto position = shell.host().outer_position(coach_label);
    const auto size = shell.host().inner_size(coach_label);
    const auto scale = shell.host().scale_factor(coach_label);
    if (!position || !size || !scale)
        return;
    if (const auto minimized = shell.host().is_minimized(coach_label); minimized && *minimized)
        return;
    const auto path = coach_placement_path(shell);
    if (!path)
        return;
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    const double s = *scale;
    const Placement placement{position->x / s, position->y / s, size->width / s, size->height / s};
    (void)write_file_atomic(*path, placement_to_json(placement), 0600);
}

void on_main_window_event(Shell& shell, WindowEvent event) {
    if (event != WindowEvent::CloseRequested && event != WindowEvent::Destroyed)
        return;
    if (shell.host().has_window(coach_label))
        (void)shell.host().destroy(coach_label);
}

asio::awaitable<Result<void>> coach_window_open(Invocation invocation) {
    Shell& shell = invocation.shell();
    auto opening = shell.on_main([&shell]() -> Result<void> {
        if (shell.host().has_window(coach_label)) {
            (void)shell.host().unminimize(coach_label);
            (void)shell.host().show(coach_label);
            (void)shell.host().set_focus(coach_label);
            return {};
        }
        auto placement = read_saved_placement(shell);
        if (placement) {
            const auto monitors = shell.host().monitors();
            if (!monitors || !placement_on_monitors(*placement, *monitors))
                placement.reset();  // discarded whole, its size included
        }
        if (auto created = shell.host().create_window(coach_window_spec(placement)); !created)
            return Error{"La fenêtre du coach n'a pas pu s'ouvrir : " + created.error().message};
        (void)shell.host().on_window_event(coach_label, [shell = &shell](WindowEvent event) {
            save_coach_placement(*shell, event);
        });
        return {};
    });
    co_return co_await std::move(opening);  // g++ 12 rule 1
}

Result<void> coach_window_close(Invocation& invocation) {
    Shell& shell = invocation.shell();
    if (shell.host().has_window(coach_label))
        (void)shell.host().close(coach_label);
    return {};
}

Result<void> coach_window_opacity(Invocation& invocation, const CoachWindowOpacityArgs& args) {
    Shell& shell = invocation.shell();
    if (!shell.host().has_window(coach_label))
        return {};
    const std::uint32_t p = std::clamp(args.percent, min_percent, max_percent);
    (void)shell.host().set_opacity(coach_label, static_cast<std::uint8_t>(p * 255 / 100));
    return {};
}

Result<bool> coach_window_is_open(Invocation& invocation) {
    return invocation.shell().host().has_window(coach_label);
}

}  // namespace brivol
