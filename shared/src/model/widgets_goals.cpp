/*
 * Turns counts into what the counter, goal and jar widgets show: number texts, goal steps, fill
 * levels and colours. For a goal bar, the settings are expanded into an ascending list of goals,
 * the count is placed between two of them, and the resulting progress record gives the filled
 * fraction. The list is rebuilt on each such call, so changed settings take effect at once and
 * nothing has to be kept in step.
 */
#include "model/widgets_goals.hpp"

#include "json/record.hpp"

#include "numbers.hpp"
#include "text.hpp"

#include <algorithm>

namespace brivol {

BRIVOL_COMPILE(CounterDesign, LikeIcon, Layout, LikeAnimation, GoalMode, LikeCounterSettings,
               GiftCount, GiftGoalSettings, MetricGoals, LikeCounterState, LiveCounts, CounterLook,
               CounterSettings, JarSettings)

std::string format(NumberFormat format, std::int64_t n) {
    switch (format) {
        case NumberFormat::Full:
            return format_number(n);
        case NumberFormat::Compact:
            return format_compact(n);
        case NumberFormat::Plain:
            break;
    }
    return std::to_string(n);
}

std::string format_compact(std::int64_t n) {
    // The unsigned size lets one set of thresholds serve both signs, the smallest 64-bit value
    // included.
    const std::uint64_t size = magnitude(n);
    if (size < 1000)
        return std::to_string(n);
    struct Unit {
        std::int64_t value;
        const char* name;
    };
    const Unit unit = size < 1'000'000       ? Unit{1000, "k"}
                      : size < 1'000'000'000 ? Unit{1'000'000, "M"}
                                             : Unit{1'000'000'000, "Md"};
    // Division cuts toward zero and does not round, so a count is never shown larger than it is:
    // 1999 gives 19 tenths and reads "1,9 k", and 999999 stays at "999,9 k".
    const std::int64_t tenths = n / (unit.value / 10);
    std::string out = std::to_string(tenths / 10);
    // For a negative number the remainder is negative too: -1250 gives -12 tenths, so the sign
    // comes from the whole part and is removed from the digit, giving "-1,2 k".
    if (const std::int64_t digit = tenths % 10; digit != 0)
        out += "," + std::to_string(digit < 0 ? -digit : digit);
    // The no-break space keeps the number and its unit on one line.
    return out + "\u00A0" + unit.name;
}

std::string_view separator_text(Separator separator) {
    switch (separator) {
        case Separator::Dash:
            return " - ";
        case Separator::Colon:
            return " : ";
        case Separator::Dot:
            return " \u00B7 ";
        case Separator::Space:
            break;
    }
    return " ";
}

double GoalProgress::fraction(std::int64_t count) const {
    if (all_passed)
        return 1;
    // In 128 bits: a count far below the previous goal must not wrap.
    const auto done = static_cast<__int128>(count) - previous;
    // At least 1, so equal goals cannot cause a division by zero. From 100 to 250, a count of 175
    // gives 75 / 150 = 0.5.
    const auto span = std::max<__int128>(static_cast<__int128>(current) - previous, 1);
    return std::clamp(static_cast<double>(done) / static_cast<double>(span), 0.0, 1.0);
}

// The result is strictly ascending and positive, which the binary search in `goal_progress` relies
// on. Only List mode can return it empty.
std::vector<std::int64_t> LikeCounterSettings::goals() const {
    constexpr std::size_t most = 10000;
    constexpr std::int64_t ceiling = 1'000'000'000'000;
    std::vector<std::int64_t> out;
    if (goal_mode == GoalMode::List) {
        for (std::int64_t g : goal_list)
            if (g > 0)
                out.push_back(g);
        std::sort(out.begin(), out.end());
        // `unique` removes only neighbouring duplicates, so the sort has to come first. It also
        // means that the size limit below drops the largest goals.
        out.erase(std::unique(out.begin(), out.end()), out.end());
        if (out.size() > most)
            out.resize(most);
        return out;
    }
    out.push_back(std::max<std::int64_t>(goal, 1));
    if (goal_mode == GoalMode::Fixed)
        return out;
    while (out.size() < most) {
        const std::int64_t last = out.back();
        std::int64_t next = 0;
        const bool overflow =
            goal_mode == GoalMode::Add
                ? __builtin_add_overflow(last, goal_add, &next)
                : __builtin_mul_overflow(last, static_cast<std::int64_t>(goal_multiplier), &next);
        // Besides overflow, this stops steps that do not grow, such as adding 0 or multiplying by
        // 1, which would repeat one goal up to the limit. The ceiling applies to computed goals;
        // the first one is kept whatever its size.
        if (overflow || next <= last || next > ceiling)
            break;
        out.push_back(next);
    }
    return out;
}

GoalProgress LikeCounterSettings::goal_progress(std::int64_t count) const {
    const std::vector<std::int64_t> all = goals();
    // Finds the first goal strictly above the count, so reaching a goal exactly moves on: with
    // 100, 250, 500 and a count of 250, the bar runs from 250 to 500 and starts empty.
    const auto next = std::upper_bound(all.begin(), all.end(), count);
    if (next == all.end()) {
        // An empty list also ends here and counts as all passed, with 1 and 0 standing in for the
        // goals.
        const std::int64_t last = all.empty() ? 0 : all.back();
        return {std::max<std::int64_t>(last, 1), last, true};
    }
    return {*next, next == all.begin() ? 0 : *(next - 1), false};
}

namespace {

// A like-counter default with a goal bar's label, icon and goals; `color` (when given) for the
// icon and the bar.
LikeCounterSettings goal_preset(std::string label, LikeIcon icon, std::int64_t goal,
                                std::vector<std::int64_t> list, const char* color = nullptr) {
    LikeCounterSettings s;
    s.label = std::move(label);
    s.icon = icon;
    s.goal = goal;
    // The step equals the first goal, so in Add mode a preset of 50 goes 50, 100, 150.
    s.goal_add = goal;
    s.goal_list = std::move(list);
    if (color) {
        s.icon_color = color;
        s.bar_color = color;
    }
    return s;
}

}  // namespace

LikeCounterSettings default_settings(GoalMetric metric) {
    // The cases are the numeric values of the enum, so reordering `GoalMetric` would silently swap
    // these presets.
    switch (static_cast<int>(metric)) {
        case 0:
            return goal_preset("Pièces", LikeIcon::Coin, 1000, {500, 1000, 2500, 5000}, "#FBBF24");
        case 1:
            return goal_preset("Follows", LikeIcon::Follow, 50, {10, 25, 50, 100});
        default:
            return goal_preset("Partages", LikeIcon::Share, 20, {10, 25, 50, 100}, "#34D399");
    }
}

LikeCounterSettings gift_goal_counter() {
    return goal_preset("Roses", LikeIcon::None, 100, {100, 250, 500, 1000});
}

std::int64_t GiftGoalSettings::count(const std::vector<GiftCount>& received) const {
    std::uint64_t sum = 0;
    // Looping over what was received counts an id listed twice in `gifts` only once, while several
    // entries for the same gift add up. The sum saturates instead of wrapping.
    for (const GiftCount& c : received)
        if (std::find(gifts.begin(), gifts.end(), c.gift_id) != gifts.end())
            sum = saturating_add(sum, c.count);
    return clamp_to_i64(sum);
}

// Returns a reference to a member, valid only as long as these settings live. Zero takes the
// neutral colour even with `sign_colors` on.
const std::string& CounterSettings::color(std::int64_t value) const {
    if (sign_colors && value > 0)
        return positive_color;
    if (sign_colors && value < 0)
        return negative_color;
    return number_color;
}

bool CounterSettings::reached(std::int64_t value) const {
    return show_goal && value >= goal;
}

std::optional<std::string> CounterSettings::shown_label() const {
    const std::string_view shown = trim_unicode(label);
    if (!show_label || shown.empty())
        return std::nullopt;
    // Copied because `shown` is only a view.
    return std::string(shown);
}

// Negative numbers get the true minus sign U+2212, not a hyphen, so the text is for display and
// not for parsing. Zero has no sign even with `plus_sign`.
std::string signed_number(std::int64_t value, bool plus_sign) {
    const std::string digits = group_digits(magnitude(value));
    if (value < 0)
        return "\u2212" + digits;
    return value > 0 && plus_sign ? "+" + digits : digits;
}

double JarSettings::level(std::uint64_t coins) const {
    // A goal of 0 counts as 1, which avoids dividing by zero. With a goal of 200, 50 coins give
    // 0.25, and anything past the goal stays at 1.
    const double full = static_cast<double>(std::max<std::uint64_t>(goal, 1));
    return std::min(static_cast<double>(coins) / full, 1.0);
}

}  // namespace brivol
