#pragma once

#include "json/declare.hpp"
#include "model/designs_enums.hpp"
#include "model/widgets_style.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivol {

// The metric of a metric goal; its values are declared with the action records.
enum class GoalMetric : std::uint8_t;

// Look of the like counter.
enum class CounterDesign : std::uint8_t { Classic, Line, Bar, Card, Ring, Picture };
BRIVOL_ENUM(CounterDesign, "classic", "line", "bar", "card", "ring", "picture")

// Icon shown with a like counter's count.
enum class LikeIcon : std::uint8_t { None, Heart, Thumb, Star, Flame, Coin, Follow, Share };
BRIVOL_ENUM(LikeIcon, "none", "heart", "thumb", "star", "flame", "coin", "follow", "share")

// Arrangement of a like counter's parts.
enum class Layout : std::uint8_t { Horizontal, Vertical };
BRIVOL_ENUM(Layout, "horizontal", "vertical")

// Animation of the like counter.
enum class LikeAnimation : std::uint8_t { None, Pulse, Bounce, Shake };
BRIVOL_ENUM(LikeAnimation, "none", "pulse", "bounce", "shake")

// How the next goal of a counter is computed.
enum class GoalMode : std::uint8_t { Fixed, Add, Multiply, List };
BRIVOL_ENUM(GoalMode, "fixed", "add", "multiply", "list")

// Where a count stands among its goals.
struct GoalProgress {
    std::int64_t current = 1;
    std::int64_t previous = 0;
    bool all_passed = false;
    // The filled share of the goal bar, 0 to 1.
    double fraction(std::int64_t count) const;
    bool operator==(const GoalProgress&) const = default;
};

// The like counter's look and goal; also the goal bar of the gift goal and metric goals.
struct LikeCounterSettings {
    CounterDesign design = CounterDesign::Classic;
    std::string label = "Likes";
    bool show_label = true;
    LikeIcon icon = LikeIcon::Heart;
    std::string icon_color = "#FF3B6B";
    NumberFormat number_format = NumberFormat::Full;
    OverlayFont font = OverlayFont::Poppins;
    FontWeight weight = FontWeight::Black;
    std::string number_color = "#FFFFFF";
    std::string label_color = "#FFFFFF";
    bool outline = true;
    std::string outline_color = "#000000";
    bool shadow = true;
    bool background = false;
    std::string background_color = "#000000";
    std::uint8_t background_opacity = 60;
    std::uint32_t radius = 24;
    Layout layout = Layout::Horizontal;
    LikeAnimation animation = LikeAnimation::Pulse;
    bool count_up = true;
    std::int64_t goal = 1000;
    GoalMode goal_mode = GoalMode::Add;
    std::int64_t goal_add = 1000;
    std::uint32_t goal_multiplier = 2;
    std::vector<std::int64_t> goal_list = {1000, 5000, 10000, 50000};
    bool show_goal = true;
    bool show_bar = true;
    std::string bar_color = "#FF3B6B";
    bool celebrate = true;
    Separator separator = Separator::Dash;
    bool uppercase = false;
    bool show_percent = true;
    Finish finish = Finish::Flat;

    // The goals in increasing order, at most 10000.
    std::vector<std::int64_t> goals() const;
    GoalProgress goal_progress(std::int64_t count) const;
    bool operator==(const LikeCounterSettings&) const = default;
};
BRIVOL_RECORD(LikeCounterSettings, Settings, design, label, show_label, icon, icon_color,
              number_format, font, weight, number_color, label_color, outline, outline_color,
              shadow, background, background_color, background_opacity, radius, layout, animation,
              count_up, goal, goal_mode, goal_add, goal_multiplier, goal_list, show_goal, show_bar,
              bar_color, celebrate, separator, uppercase, show_percent, finish)

// The preset goal bar of a metric goal (coins, follows, shares).
LikeCounterSettings default_settings(GoalMetric metric);
// The preset goal bar of the gift goal ("Roses").
LikeCounterSettings gift_goal_counter();

// How many of one gift the live received.
struct GiftCount {
    std::int64_t gift_id = 0;
    std::uint64_t count = 0;
    bool operator==(const GiftCount&) const = default;
};
BRIVOL_RECORD(GiftCount, Settings, gift_id, count)

// A goal on a chosen set of gifts.
struct GiftGoalSettings {
    std::vector<std::int64_t> gifts = {5655};
    LikeCounterSettings counter = gift_goal_counter();

    // The gifts of the goal received so far, stopping at the largest signed 64-bit value.
    std::int64_t count(const std::vector<GiftCount>& received) const;
    bool operator==(const GiftGoalSettings&) const = default;
};
BRIVOL_RECORD(GiftGoalSettings, Settings, gifts, counter)

// One goal bar per metric, in the order of the metrics.
struct MetricGoals {
    LikeCounterSettings coins = default_settings(GoalMetric{0});
    LikeCounterSettings follows = default_settings(GoalMetric{1});
    LikeCounterSettings shares = default_settings(GoalMetric{2});
    bool operator==(const MetricGoals&) const = default;
};
BRIVOL_RECORD(MetricGoals, Settings, coins, follows, shares)

// The like counter's live total.
struct LikeCounterState {
    std::int64_t live_total = 0;
    bool operator==(const LikeCounterState&) const = default;
};
BRIVOL_RECORD(LikeCounterState, Settings, live_total)

// The live's totals of the three goal metrics.
struct LiveCounts {
    std::uint64_t coins = 0;
    std::uint64_t follows = 0;
    std::uint64_t shares = 0;
    bool operator==(const LiveCounts&) const = default;
};
BRIVOL_RECORD(LiveCounts, Settings, coins, follows, shares)

// Look of the counter widget.
enum class CounterLook : std::uint8_t { Line, Big, Badge, Board };
BRIVOL_ENUM(CounterLook, "line", "big", "badge", "board")

// The counter widget: one signed number with a label and a goal.
struct CounterSettings {
    CounterLook design = CounterLook::Line;
    std::string label = "Wins";
    bool show_label = true;
    Separator separator = Separator::Colon;
    bool show_goal = true;
    std::int64_t goal = 10;
    bool plus_sign = false;
    OverlayFont font = OverlayFont::Poppins;
    FontWeight weight = FontWeight::Black;
    bool uppercase = true;
    std::string label_color = "#FFFFFF";
    std::string number_color = "#FFFFFF";
    bool sign_colors = true;
    std::string positive_color = "#4ADE80";
    std::string negative_color = "#FF4D4D";
    std::string accent_color = "#FF3B6B";
    bool outline = true;
    std::string outline_color = "#000000";
    bool shadow = true;
    bool background = false;
    std::string background_color = "#000000";
    std::uint8_t background_opacity = 60;
    std::uint32_t radius = 24;
    bool animate = true;
    bool show_changes = true;
    bool celebrate = true;
    std::int64_t step = 1;
    Finish finish = Finish::Flat;

    // The colour of the number for `value`.
    const std::string& color(std::int64_t value) const;
    bool reached(std::int64_t value) const;
    // The label trimmed, when shown and not blank.
    std::optional<std::string> shown_label() const;
    bool operator==(const CounterSettings&) const = default;
};
BRIVOL_RECORD(CounterSettings, Settings, design, label, show_label, separator, show_goal, goal,
              plus_sign, font, weight, uppercase, label_color, number_color, sign_colors,
              positive_color, negative_color, accent_color, outline, outline_color, shadow,
              background, background_color, background_opacity, radius, animate, show_changes,
              celebrate, step, finish)

// A value or a change written with its sign: U+2212 below 0, "+" above 0 when asked.
std::string signed_number(std::int64_t value, bool plus_sign);

// The coin jar, full at its goal.
struct JarSettings {
    std::string title = "Pot de pièces";
    bool show_title = true;
    std::uint64_t goal = 1000;
    bool show_count = true;
    NumberFormat number_format = NumberFormat::Full;
    OverlayFont font = OverlayFont::Poppins;
    std::string text_color = "#FFFFFF";
    std::string accent_color = "#FFC83D";
    std::string jar_color = "#BFE6FF";
    Finish finish = Finish::Flat;

    // The fill level for `coins`, 0 to 1.
    double level(std::uint64_t coins) const;
    bool operator==(const JarSettings&) const = default;
};
BRIVOL_RECORD(JarSettings, Settings, title, show_title, goal, show_count, number_format, font,
              text_color, accent_color, jar_color, finish)

}  // namespace brivol
