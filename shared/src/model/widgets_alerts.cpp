/*
 * Works out what a screen alert shows, and holds the rules of the autoclicker and gift animation
 * settings. For a gift, total_coins gives the combo's worth, gift_content picks the content by
 * gift and worth, and message fills that content's text and cuts it at the viewer's name.
 */
#include "model/widgets_alerts.hpp"

#include "json/record.hpp"

#include "numbers.hpp"
#include "text.hpp"

#include <algorithm>

namespace brivol {

BRIVOL_COMPILE(AlertVisual, AlertContent, GiftAlert, AlertLook, TextPlace, ScreenAlertSettings,
               AutoclickSensitivity, AutoclickSettings, GiftAnimSettings)

double AlertVisual::ratio() const {
    // A zero height would divide by zero, and a zero width would give a ratio of 0.
    if (width == 0 || height == 0)
        return 1;
    return static_cast<double>(width) / static_cast<double>(height);
}

AlertContent AlertContent::with_text(std::string text) {
    // All but the text keeps its default, such as volume 80.
    AlertContent content;
    content.text = std::move(text);
    return content;
}

bool AlertContent::plays() const {
    return sound.has_value() || (visual && visual->kind == MediaKind::Video);
}

const AlertContent& ScreenAlertSettings::gift_content(std::int64_t gift_id,
                                                      std::uint64_t total_coins) const {
    // A rule that names the gift wins over any coin rule, and its from_coins is not looked at. The
    // first such rule in the list is taken.
    for (const GiftAlert& rule : gift_alerts)
        if (std::find(rule.gifts.begin(), rule.gifts.end(), gift_id) != rule.gifts.end())
            return rule.content;
    // Among rules without gifts, the highest threshold reached wins, and `>=` gives a tie to the
    // later rule. With thresholds 100, 1000 and 500, a total of 700 picks 500. The result refers
    // into these settings, so it must not outlive them.
    const GiftAlert* best = nullptr;
    for (const GiftAlert& rule : gift_alerts)
        if (rule.gifts.empty() && rule.from_coins <= total_coins &&
            (!best || rule.from_coins >= best->from_coins))
            best = &rule;
    return best ? best->content : gift;
}

std::uint64_t screen_alert::total_coins(std::uint64_t gift_coins, std::uint64_t combo) {
    return saturating_mul(gift_coins, std::max<std::uint64_t>(combo, 1));
}

namespace {

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::vector<std::string> screen_alert::message(std::string_view text, std::string_view gift,
                                               std::uint64_t combo, std::uint64_t total_coins) {
    const std::string coins = format_number(clamp_to_i64(total_coins));
    std::string filled(text);
    replace_all(filled, "{cadeau}", gift);
    replace_all(filled, "{nombre}", std::to_string(combo));
    replace_all(filled, "{pieces}", coins);
    replace_all(filled, "{pièces}", coins);
    // Both spellings of the name become one before the cut below, which looks for "{pseudo}"
    // alone.
    replace_all(filled, "{utilisateur}", "{pseudo}");
    constexpr std::string_view name = "{pseudo}";
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at = filled.find(name); at != std::string::npos;
         from = at + name.size(), at = filled.find(name, from))
        pieces.push_back(filled.substr(from, at - from));
    // The tail is added even when empty, so there is one piece more than there are names:
    // "{pseudo} te suit !" gives "" and " te suit !". The caller puts the name between pieces.
    pieces.push_back(filled.substr(from));
    return pieces;
}

std::uint32_t likes_per_second(AutoclickSensitivity sensitivity) {
    switch (sensitivity) {
        case AutoclickSensitivity::Lenient:
            return 20;
        case AutoclickSensitivity::Normal:
            return 15;
        case AutoclickSensitivity::Strict:
            break;
    }
    // Strict leaves the switch to reach this value, the lowest of the three limits.
    return 10;
}

bool GiftAnimSettings::is_on(std::int64_t gift_id) const {
    // The list holds what is switched off, so an unlisted gift is on.
    return std::find(off.begin(), off.end(), gift_id) == off.end();
}

GiftAnimSettings GiftAnimSettings::sanitized() const {
    // The gifts that have an animation: "Rose" and "Heart Me".
    constexpr std::int64_t animated[] = {5655, 7934};
    GiftAnimSettings out;
    for (std::int64_t id : off)
        if (std::find(std::begin(animated), std::end(animated), id) != std::end(animated))
            out.off.push_back(id);
    // std::unique removes only neighbouring repeats, hence the sort first: 7934, 12, 5655, 7934
    // ends as 5655, 7934.
    std::sort(out.off.begin(), out.off.end());
    out.off.erase(std::unique(out.off.begin(), out.off.end()), out.off.end());
    return out;
}

}  // namespace brivol
