/*
 * Supplies the defaults and the time arithmetic behind the board, card and rotation widgets. A
 * contest first resolves its settings to one counted period, and both its phase and its countdown
 * line are worked out from that period. Rotations keep no state either: the item on show follows
 * from the time alone. Nothing here reads a clock, so results that have to agree with each other
 * must be asked for with the same `now`.
 */
#include "model/widgets_boards.hpp"

#include "json/record.hpp"

#include <limits>

namespace brivol {

BRIVOL_COMPILE(TopDesign, TopDonorsSettings, ContestPeriod, ContestSettings, BestGiftDesign,
               LastPerson, BestGiftSettings, Donor, BestGift, ScoreSettings, WheelPalette,
               WheelSettings, Transition, RotationSettings, ExtraRotation)

TopDonorsSettings TopDonorsSettings::likers() {
    TopDonorsSettings s;
    s.title = "Top likers";
    s.accent_color = "#FF3B6B";
    return s;
}

TopDonorsSettings TopDonorsSettings::contest() {
    TopDonorsSettings s;
    s.title = "Top de la semaine";
    s.celebrate = false;
    return s;
}

namespace {

constexpr std::int64_t day_secs = 86400;

// Stops at the ends of the 64-bit range, since signed overflow would be undefined. The sign of `b`
// tells which end was crossed: taking away a positive number can only fall below the minimum, a
// negative one can only rise above the maximum.
std::int64_t clamped_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (!__builtin_sub_overflow(a, b, &out))
        return out;
    return b > 0 ? std::numeric_limits<std::int64_t>::min()
                 : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> ContestSettings::window(
    std::int64_t now) const {
    // The end is excluded, so the rolling period runs to now + 1 and an event stamped exactly
    // `now` still falls inside. With 7 days it starts at now - 604800.
    if (period == ContestPeriod::LastDays)
        return std::pair{clamped_sub(now, static_cast<std::int64_t>(days) * day_secs),
                         clamped_sub(now, -1)};
    // Unset or reversed dates give no period at all; `phase` then answers Running and `countdown`
    // gives no line.
    if (starts_at > 0 && ends_at > starts_at)
        return std::pair{starts_at, ends_at};
    return std::nullopt;
}

ContestPhase ContestSettings::phase(std::int64_t now) const {
    const auto w = window(now);
    if (w && w->first > now)
        return ContestPhase::Before;
    if (w && w->second <= now)
        return ContestPhase::Ended;
    return ContestPhase::Running;
}

std::optional<std::string> ContestSettings::countdown(std::int64_t now) const {
    if (!show_countdown)
        return std::nullopt;
    if (period == ContestPeriod::LastDays)
        return days == 1 ? "Les dernières 24 heures"
                         : "Les " + std::to_string(days) + " derniers jours";
    const auto w = window(now);
    if (!w)
        return std::nullopt;
    switch (phase(now)) {
        case ContestPhase::Before:
            return "Début dans " + contest::time_left(clamped_sub(w->first, now));
        case ContestPhase::Running:
            return "Fin dans " + contest::time_left(clamped_sub(w->second, now));
        case ContestPhase::Ended:
            break;
    }
    return "Concours terminé";
}

std::string contest::time_left(std::int64_t seconds) {
    const std::int64_t minutes = seconds > 0 ? seconds / 60 : 0;
    const std::int64_t d = minutes / 1440;
    // Hours left after whole days: 7500 s is 125 minutes, so h is 2 and m is 5, which reads "2 h
    // 05 min".
    const std::int64_t h = minutes / 60 % 24;
    const std::int64_t m = minutes % 60;
    // From one day up the minutes are dropped: 273900 s is 3 days, 4 hours and 5 minutes but reads
    // "3 j 4 h".
    if (d != 0)
        return std::to_string(d) + " j" + (h != 0 ? " " + std::to_string(h) + " h" : "");
    if (h == 0)
        return m == 0 ? "moins d'une minute" : std::to_string(m) + " min";
    if (m == 0)
        return std::to_string(h) + " h";
    return std::to_string(h) + " h " + (m < 10 ? "0" : "") + std::to_string(m) + " min";
}

namespace {

BestGiftSettings card(std::string title, std::string empty_text, const char* accent,
                      bool show_price) {
    BestGiftSettings s;
    s.title = std::move(title);
    s.empty_text = std::move(empty_text);
    // A null accent keeps the default colour of the struct; a string must not be assigned from a
    // null pointer.
    if (accent)
        s.accent_color = accent;
    s.show_price = show_price;
    return s;
}

}  // namespace

BestGiftSettings BestGiftSettings::combo() {
    return card("Meilleur combo", "Qui fera le plus long combo ?", nullptr, true);
}

BestGiftSettings BestGiftSettings::last_gift() {
    return card("Dernier cadeau", "Le prochain cadeau s'affichera ici", "#FF3B6B", true);
}

BestGiftSettings BestGiftSettings::last_follower() {
    return card("Dernier follower", "Suis le live pour apparaître ici", "#2DD4BF", false);
}

BestGiftSettings default_settings(LastPerson person) {
    switch (person) {
        case LastPerson::Share:
            return card("Dernier partage", "Partage le live pour apparaître ici", "#34D399", false);
        case LastPerson::Like:
            return card("Dernier like", "Like le live pour apparaître ici", "#FF4D8D", false);
        case LastPerson::Comment:
            return card("Dernier commentaire", "Écris dans le chat pour apparaître ici", "#60A5FA",
                        false);
        // Leaves the switch for the return below, which also catches a value outside the enum.
        case LastPerson::SuperFan:
            break;
    }
    return card("Dernier super fan", "Deviens super fan pour apparaître ici", "#A78BFA", false);
}

std::array<BestGiftSettings, 4> last_people_defaults() {
    return {default_settings(LastPerson::Share), default_settings(LastPerson::Like),
            default_settings(LastPerson::Comment), default_settings(LastPerson::SuperFan)};
}

std::string RotationSettings::title(std::uint32_t number) const {
    return name.empty() ? "Alternance " + std::to_string(number) : name;
}

std::optional<rotation::Slot> rotation::current(std::size_t items, std::uint32_t seconds,
                                                std::uint64_t now_ms) {
    if (items == 0)
        return std::nullopt;
    // Zero seconds counts as one, so the divisions below never divide by zero. Widening to 64 bits
    // before the multiplication keeps a large `seconds` from wrapping.
    const std::uint64_t length = std::max<std::uint64_t>(seconds, 1) * 1000;
    const std::uint64_t slot = now_ms / length;
    // With 3 items of 5 s at 12000 ms, the slot is 2, so index 2 is shown with 3000 ms left. The
    // time left is at least 1 and at most `length`.
    return Slot{static_cast<std::size_t>(slot % items), length - now_ms % length};
}

bool rotation::is_rotation_id(std::string_view id) {
    if (id.size() != 8)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The result is a view into `kind`, so it must not outlive that text.
std::optional<std::string_view> rotation::extra_rotation_id(std::string_view kind) {
    constexpr std::string_view prefix = "rotation-";
    if (!kind.starts_with(prefix) || !is_rotation_id(kind.substr(prefix.size())))
        return std::nullopt;
    return kind.substr(prefix.size());
}

}  // namespace brivol
