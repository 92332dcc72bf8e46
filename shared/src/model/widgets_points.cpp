/*
 * Turns one viewer's activity counters into points. PointsSettings::detail prices the counters
 * with the settings, points adds up the ten amounts that detail returns, and sanitized gives a
 * bounded copy of the settings. Sums and products saturate, so a huge total stays at the largest
 * unsigned 64-bit value instead of wrapping to a small one.
 */
#include "model/widgets_points.hpp"

#include "json/record.hpp"

#include "numbers.hpp"

#include <algorithm>

namespace brivol {

BRIVOL_COMPILE(ViewerTotals, PointsSettings, PointsEntry, PointsBoard, ForgetRule::AbsentFor,
               ForgetRule::Fewest, ForgetRule)

std::string_view label(PointsSource source) {
    switch (source) {
        case PointsSource::Gifts:
            return "Cadeaux";
        case PointsSource::Hearts:
            return "Cœurs du jour";
        case PointsSource::Presence:
            return "Participation aux lives";
        case PointsSource::Comments:
            return "Commentaires";
        case PointsSource::Likes:
            return "Likes";
        case PointsSource::Shares:
            return "Partages";
        case PointsSource::Follow:
            return "Follow";
        case PointsSource::Subscribes:
            return "Abonnements";
        case PointsSource::Podium:
            return "Top 3 des lives";
        // Shares the return after the switch, which also covers a value outside the enum.
        case PointsSource::Imported:
            break;
    }
    return "Points importés";
}

// The like and imported points are taken as they stand. likes_per_point and the three caps
// (comments_max, likes_max, shares_max) are not read here, so changing them leaves the result for
// the same totals unchanged.
std::array<PointsLine, 10> PointsSettings::detail(const ViewerTotals& t) const {
    std::uint64_t places = 0;
    // Both arrays share the index: counts {2, 0, 1} at 100, 50 and 25 points give 225.
    for (std::size_t i = 0; i < 3; ++i)
        places = saturating_add(places, saturating_mul(t.podium[i], podium[i]));
    using S = PointsSource;
    return {{
        {S::Gifts, saturating_mul(t.coins, per_coin)},
        {S::Hearts, saturating_mul(t.hearts, heart)},
        {S::Presence, saturating_mul(t.lives, presence)},
        {S::Comments, saturating_mul(t.comments, comment)},
        {S::Likes, t.like_points},
        {S::Shares, saturating_mul(t.shares, share)},
        {S::Follow, t.followed ? follow : 0u},
        {S::Subscribes, saturating_mul(t.subscribes, subscribe)},
        {S::Podium, places},
        {S::Imported, t.imported},
    }};
}

std::uint64_t PointsSettings::points(const ViewerTotals& totals) const {
    std::uint64_t sum = 0;
    for (const PointsLine& line : detail(totals)) sum = saturating_add(sum, line.amount);
    return sum;
}

PointsSettings PointsSettings::sanitized() const {
    constexpr std::uint32_t most = 1'000'000;
    PointsSettings s = *this;
    for (std::uint32_t* v :
         {&s.per_coin, &s.heart, &s.presence, &s.comment, &s.comments_max, &s.likes_max, &s.share,
          &s.shares_max, &s.follow, &s.subscribe, &s.podium[0], &s.podium[1], &s.podium[2]})
        *v = std::min(*v, most);
    // Kept out of the list above because it also needs a lower bound: 0 becomes 1, while the other
    // numbers may stay 0.
    s.likes_per_point = std::clamp(likes_per_point, 1u, most);
    return s;
}

}  // namespace brivol
