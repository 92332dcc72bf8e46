#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/declare.hpp"
#include "shell/command.hpp"

namespace brivol {

inline constexpr std::string_view coach_label = "coach";
inline constexpr std::string_view coach_placement_file = "coach-window.json";

// The coach window's saved position (outer) and inner size, logical pixels.
struct Placement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Placement&) const = default;
};
BRIVOL_RECORD(Placement, Strict, x, y, width, height)

// Reads "coach-window.json": an object with the four keys in any order, or an array of four,
// every value finite.
Result<Placement> parse_placement(std::string_view text);
// One line, keys x, y, width, height, shortest round-trip numbers.
std::string placement_to_json(const Placement& placement);

// Whether some monitor contains the probe point (x + 40, y + 20), in logical pixels.
bool placement_on_monitors(const Placement& placement, std::span<const Monitor> monitors);

// The coach window's attributes: at a valid placement with its size (320 x 120 at least, each
// side 32767 at most), else centred at 440 x 170.
WindowSpec coach_window_spec(const std::optional<Placement>& placement);

// "coach-window.json" in the application-data folder, when that folder resolves.
std::optional<std::filesystem::path> coach_placement_path(const Shell& shell);

// The coach window's event handler: rewrites the placement on each move or resize the user makes
// once the window is shown (the host reports no event for the window's first placement).
void save_coach_placement(Shell& shell, WindowEvent event);
// The main window's event handler: closing or losing it destroys the coach window.
void on_main_window_event(Shell& shell, WindowEvent event);

// Arguments of coach_window_opacity.
struct CoachWindowOpacityArgs {
    std::uint32_t percent = 0;
};
BRIVOL_RECORD(CoachWindowOpacityArgs, Strict, percent)

// The coach window commands.
asio::awaitable<Result<void>> coach_window_open(Invocation invocation);
Result<void> coach_window_close(Invocation& invocation);
Result<void> coach_window_opacity(Invocation& invocation, const CoachWindowOpacityArgs& args);
Result<bool> coach_window_is_open(Invocation& invocation);

}  // namespace brivol
