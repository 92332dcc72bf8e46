#pragma once

#include "json/declare.hpp"
#include "model/designs_enums.hpp"
#include "model/widgets_style.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivol {

// The picture or video of an alert.
struct AlertVisual {
    std::string asset;
    MediaKind kind = MediaKind::Image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // width / height; 1 when either is 0.
    double ratio() const;
    bool operator==(const AlertVisual&) const = default;
};
BRIVOL_RECORD(AlertVisual, Settings, asset, kind, width, height)

// What one alert writes, shows and plays.
struct AlertContent {
    std::string text;
    std::optional<AlertVisual> visual;
    std::optional<std::string> sound;
    std::uint8_t volume = 80;
    bool until_end = true;

    static AlertContent with_text(std::string text);
    // Whether the content has a sound or a video.
    bool plays() const;
    bool operator==(const AlertContent&) const = default;
};
BRIVOL_RECORD(AlertContent, Settings, text, visual, sound, volume, until_end)

// A gift alert rule: a content of its own for chosen gifts, or from an amount of coins on.
struct GiftAlert {
    std::vector<std::int64_t> gifts;
    std::uint32_t from_coins = 1000;
    AlertContent content = AlertContent::with_text("Merci {pseudo} pour tes {pieces} pièces !");
    bool operator==(const GiftAlert&) const = default;
};
BRIVOL_RECORD(GiftAlert, Settings, gifts, from_coins, content)

// Look of the screen alerts.
enum class AlertLook : std::uint8_t { Card, Banner, Text, Screen };
BRIVOL_ENUM(AlertLook, "card", "banner", "text", "screen")

// Place of an alert's text beside its picture or video.
enum class TextPlace : std::uint8_t { Auto, Below, Above, Left, Right, OnTop, OnMiddle, OnBottom };
BRIVOL_ENUM(TextPlace, "auto", "below", "above", "left", "right", "on_top", "on_middle",
            "on_bottom")

// Which events raise a screen alert, what each alert shows and how alerts look.
struct ScreenAlertSettings {
    bool gifts = true;
    std::uint32_t min_coins = 1;
    bool follows = true;
    bool shares = true;
    bool super_fans = true;
    AlertContent gift = AlertContent::with_text("{pseudo} a envoyé {cadeau} ×{nombre}");
    std::vector<GiftAlert> gift_alerts;
    AlertContent follow = AlertContent::with_text("{pseudo} te suit !");
    AlertContent share = AlertContent::with_text("{pseudo} a partagé le live !");
    AlertContent super_fan = AlertContent::with_text("{pseudo} est devenu super fan !");
    std::uint32_t seconds = 5;
    AlertLook design = AlertLook::Card;
    TextPlace text_place = TextPlace::Auto;
    std::uint32_t visual_size = 100;
    OverlayFont font = OverlayFont::Poppins;
    std::string text_color = "#FFFFFF";
    std::string accent_color = "#FF3B6B";
    std::string background_color = "#0B0B10";
    std::uint8_t background_opacity = 85;
    std::uint32_t radius = 24;
    std::optional<std::string> gift_text;
    std::optional<std::string> follow_text;
    std::optional<std::string> share_text;
    std::optional<std::string> super_fan_text;
    Finish finish = Finish::Flat;

    // The content a gift alert shows for this gift and coin total.
    const AlertContent& gift_content(std::int64_t gift_id, std::uint64_t total_coins) const;
    bool operator==(const ScreenAlertSettings&) const = default;
};
BRIVOL_RECORD(ScreenAlertSettings, Settings, gifts, min_coins, follows, shares, super_fans, gift,
              gift_alerts, follow, share, super_fan, seconds, design, text_place, visual_size, font,
              text_color, accent_color, background_color, background_opacity, radius, gift_text,
              follow_text, share_text, super_fan_text, finish)
BRIVOL_RULES(ScreenAlertSettings, never_written(&ScreenAlertSettings::gift_text),
             never_written(&ScreenAlertSettings::follow_text),
             never_written(&ScreenAlertSettings::share_text),
             never_written(&ScreenAlertSettings::super_fan_text))

namespace screen_alert {
// One gift's coins times the combo (0 counting as 1), stopping at the largest value.
std::uint64_t total_coins(std::uint64_t gift_coins, std::uint64_t combo);
// The alert's text with its placeholders filled, cut where the viewer's name stands.
std::vector<std::string> message(std::string_view text, std::string_view gift, std::uint64_t combo,
                                 std::uint64_t total_coins);
}  // namespace screen_alert

// How many likes per second make a viewer an autoclicker.
enum class AutoclickSensitivity : std::uint8_t { Lenient, Normal, Strict };
BRIVOL_ENUM(AutoclickSensitivity, "lenient", "normal", "strict")

std::uint32_t likes_per_second(AutoclickSensitivity sensitivity);

// The anti-autoclicker.
struct AutoclickSettings {
    bool enabled = true;
    AutoclickSensitivity sensitivity = AutoclickSensitivity::Normal;
    std::uint32_t pause_minutes = 5;
    bool operator==(const AutoclickSettings&) const = default;
};
BRIVOL_RECORD(AutoclickSettings, Settings, enabled, sensitivity, pause_minutes)

// The gifts whose animation is switched off.
struct GiftAnimSettings {
    std::vector<std::int64_t> off;

    bool is_on(std::int64_t gift_id) const;
    // Only the gifts that have an animation, sorted, without repeats.
    GiftAnimSettings sanitized() const;
    bool operator==(const GiftAnimSettings&) const = default;
};
BRIVOL_RECORD(GiftAnimSettings, Settings, off)

}  // namespace brivol
