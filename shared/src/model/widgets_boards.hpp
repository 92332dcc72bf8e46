#pragma once

#include "json/declare.hpp"
#include "model/designs_enums.hpp"
#include "model/widgets_style.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivol {

// Layout of a ranked board.
enum class TopDesign : std::uint8_t { List, Podium, Spotlight, Ticker };
BRIVOL_ENUM(TopDesign, "list", "podium", "spotlight", "ticker")

// A ranked board of viewers: top donors, top likers, the contest's board.
struct TopDonorsSettings {
    TopDesign design = TopDesign::List;
    std::uint8_t places = 5;
    std::string title = "Top donateurs";
    bool show_title = true;
    bool show_avatars = true;
    bool show_coins = true;
    NumberFormat number_format = NumberFormat::Full;
    bool show_challenge = true;
    bool show_empty = true;
    bool crown = true;
    bool medals = true;
    OverlayFont font = OverlayFont::Poppins;
    FontWeight weight = FontWeight::Bold;
    bool uppercase = false;
    std::string text_color = "#FFFFFF";
    std::string accent_color = "#FFC83D";
    bool outline = false;
    std::string outline_color = "#000000";
    bool shadow = true;
    bool background = true;
    std::string background_color = "#0B0B10";
    std::uint8_t background_opacity = 70;
    std::uint32_t radius = 18;
    bool animate = true;
    bool celebrate = true;
    Finish finish = Finish::Flat;

    // The top likers board of a snapshot that has none.
    static TopDonorsSettings likers();
    // The contest's board when the contest has none.
    static TopDonorsSettings contest();
    bool operator==(const TopDonorsSettings&) const = default;
};
BRIVOL_RECORD(TopDonorsSettings, Settings, design, places, title, show_title, show_avatars,
              show_coins, number_format, show_challenge, show_empty, crown, medals, font, weight,
              uppercase, text_color, accent_color, outline, outline_color, shadow, background,
              background_color, background_opacity, radius, animate, celebrate, finish)

// How the counted period of a contest is given.
enum class ContestPeriod : std::uint8_t { Dates, LastDays };
BRIVOL_ENUM(ContestPeriod, "dates", "last_days")

// Where a contest stands at a moment.
enum class ContestPhase : std::uint8_t { Before, Running, Ended };

// The contest board: the counted period and the board's look.
struct ContestSettings {
    ContestPeriod period = ContestPeriod::LastDays;
    std::int64_t starts_at = 0;
    std::int64_t ends_at = 0;
    std::uint32_t days = 7;
    bool show_countdown = true;
    TopDonorsSettings board = TopDonorsSettings::contest();

    // The counted period [start, end) in seconds since 1970, when there is one.
    std::optional<std::pair<std::int64_t, std::int64_t>> window(std::int64_t now) const;
    ContestPhase phase(std::int64_t now) const;
    // The line under the board's title.
    std::optional<std::string> countdown(std::int64_t now) const;
    bool operator==(const ContestSettings&) const = default;
};
BRIVOL_RECORD(ContestSettings, Settings, period, starts_at, ends_at, days, show_countdown, board)

namespace contest {
// A number of seconds as French text ("2 h 05 min", "3 j 4 h").
std::string time_left(std::int64_t seconds);
}  // namespace contest

// Look of a card.
enum class BestGiftDesign : std::uint8_t { Showcase, Card, Line };
BRIVOL_ENUM(BestGiftDesign, "showcase", "card", "line")

// The last-person cards, in the order of the snapshot's arrays of four.
enum class LastPerson : std::uint8_t { Share, Like, Comment, SuperFan };
BRIVOL_ENUM(LastPerson, "share", "like", "comment", "super_fan")

// A card showing one gift or one viewer.
struct BestGiftSettings {
    BestGiftDesign design = BestGiftDesign::Showcase;
    std::string title = "Meilleur cadeau";
    bool show_title = true;
    bool show_avatar = true;
    bool show_price = true;
    NumberFormat number_format = NumberFormat::Full;
    std::string empty_text = "Qui enverra le plus beau cadeau ?";
    OverlayFont font = OverlayFont::Poppins;
    FontWeight weight = FontWeight::Bold;
    bool uppercase = false;
    std::string text_color = "#FFFFFF";
    std::string accent_color = "#FFC83D";
    bool outline = false;
    std::string outline_color = "#000000";
    bool shadow = true;
    bool background = true;
    std::string background_color = "#0B0B10";
    std::uint8_t background_opacity = 70;
    std::uint32_t radius = 20;
    bool animate = true;
    Finish finish = Finish::Flat;

    // Presets of the cards a snapshot lacks.
    static BestGiftSettings combo();
    static BestGiftSettings last_gift();
    static BestGiftSettings last_follower();
    bool operator==(const BestGiftSettings&) const = default;
};
BRIVOL_RECORD(BestGiftSettings, Settings, design, title, show_title, show_avatar, show_price,
              number_format, empty_text, font, weight, uppercase, text_color, accent_color, outline,
              outline_color, shadow, background, background_color, background_opacity, radius,
              animate, finish)

// The preset card of one last person.
BestGiftSettings default_settings(LastPerson person);
// The four last-person cards' presets, in `LastPerson` order.
std::array<BestGiftSettings, 4> last_people_defaults();

// One ranked viewer of a board, or the sender behind a card.
struct Donor {
    std::uint64_t user_id = 0;
    std::string handle;
    std::string nickname;
    std::optional<std::string> avatar;
    std::uint64_t coins = 0;
    bool operator==(const Donor&) const = default;
};
BRIVOL_RECORD(Donor, Settings, user_id, handle, nickname, avatar, coins)

// What one card shows.
struct BestGift {
    std::int64_t gift_id = 0;
    std::string name;
    std::uint64_t coins = 0;
    std::uint32_t count = 0;
    Donor donor;
    bool operator==(const BestGift&) const = default;
};
BRIVOL_RECORD(BestGift, Settings, gift_id, name, coins, count, donor)

// The card shown when a viewer types !score or !top.
struct ScoreSettings {
    std::uint32_t duration_secs = 8;
    bool show_neighbors = true;
    std::uint32_t top_count = 5;
    std::uint32_t score_cooldown_secs = 30;
    std::uint32_t top_cooldown_secs = 30;
    OverlayFont font = OverlayFont::Poppins;
    std::string text_color = "#FFFFFF";
    std::string accent_color = "#FFC83D";
    bool background = true;
    std::string background_color = "#0B0B10";
    std::uint8_t background_opacity = 80;
    std::uint32_t radius = 22;
    Finish finish = Finish::Flat;
    bool operator==(const ScoreSettings&) const = default;
};
BRIVOL_RECORD(ScoreSettings, Settings, duration_secs, show_neighbors, top_count,
              score_cooldown_secs, top_cooldown_secs, font, text_color, accent_color, background,
              background_color, background_opacity, radius, finish)

// Colour palette of the wheel.
enum class WheelPalette : std::uint8_t { Vivid, Neon, Pastel, Dark, Gold, Aurora };
BRIVOL_ENUM(WheelPalette, "vivid", "neon", "pastel", "dark", "gold", "aurora")

// The wheel's look.
struct WheelSettings {
    std::string title;
    WheelPalette palette = WheelPalette::Vivid;
    OverlayFont font = OverlayFont::Poppins;
    std::string accent_color = "#FFFFFF";
    bool show_result = true;
    bool operator==(const WheelSettings&) const = default;
};
BRIVOL_RECORD(WheelSettings, Settings, title, palette, font, accent_color, show_result)

// How a rotation passes from one widget to the next.
enum class Transition : std::uint8_t { Fade, Slide, Cut };
BRIVOL_ENUM(Transition, "fade", "slide", "cut")

// Several widgets shown in turn in one overlay.
struct RotationSettings {
    std::string name;
    std::vector<std::string> items = texts({"best-gift", "best-combo"});
    std::uint32_t seconds = 5;
    Transition transition = Transition::Fade;

    // The name shown for the rotation numbered `number`.
    std::string title(std::uint32_t number) const;
    bool operator==(const RotationSettings&) const = default;
};
BRIVOL_RECORD(RotationSettings, Settings, name, items, seconds, transition)

// A further rotation with an overlay link of its own.
struct ExtraRotation {
    std::string id;
    RotationSettings settings;
    bool operator==(const ExtraRotation&) const = default;
};
BRIVOL_RECORD(ExtraRotation, Strict, id, settings)
BRIVOL_RULES(ExtraRotation, defaulted(&ExtraRotation::settings))

namespace rotation {
// The item shown at a moment and the milliseconds until the next one.
struct Slot {
    std::size_t index = 0;
    std::uint64_t ms_left = 0;
    bool operator==(const Slot&) const = default;
};
std::optional<Slot> current(std::size_t items, std::uint32_t seconds, std::uint64_t now_ms);
// 8 characters, each a digit or a letter from a to f.
bool is_rotation_id(std::string_view id);
// The id in a widget kind "rotation-<id>".
std::optional<std::string_view> extra_rotation_id(std::string_view kind);
}  // namespace rotation

}  // namespace brivol
