/*
 * Gives the statistics records their arithmetic and display texts. Divisions by an empty span give
 * 0, and counters merged by Activity::add stop at their maximum, so many spans can be folded into
 * one total without wrapping.
 */
#include "model/stats.hpp"

#include "json/record.hpp"
#include "numbers.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace brivol {

BRIVOL_COMPILE(Supporter, GiftStat, Activity, LiveSummary, Totals, RetentionSlot, StatsReport,
               LiveDetail, AlertKind, AlertPerson, Alert, AbsentDonor)

namespace {

// Counters stop at their largest value rather than wrap.
template <class I>
void add_saturating(I& total, I more) {
    total = static_cast<I>(
        std::min<std::uint64_t>(saturating_add(total, more), std::numeric_limits<I>::max()));
}

std::string display_name(const std::string& nickname, const std::string& handle) {
    // Trimming only decides whether the nickname is blank; a nickname that is kept is returned
    // with its spaces.
    return trim_unicode(nickname).empty() ? "@" + handle : nickname;
}

}  // namespace

std::string Supporter::name() const {
    return display_name(nickname, handle);
}

std::string AlertPerson::name() const {
    return display_name(nickname, handle);
}

double Activity::avg_viewers() const {
    if (viewer_samples == 0)
        return 0;
    return static_cast<double>(viewer_minutes) / static_cast<double>(viewer_samples);
}

double Activity::per_hour(std::uint64_t count) const {
    if (minutes == 0)
        return 0;
    // Scales to sixty minutes: 30 gifts in 45 minutes give 40 per hour.
    return static_cast<double>(count) * 60.0 / static_cast<double>(minutes);
}

void Activity::add(const Activity& other) {
    add_saturating(minutes, other.minutes);
    add_saturating(viewer_minutes, other.viewer_minutes);
    add_saturating(viewer_samples, other.viewer_samples);
    // Peaks of two spans don't add up; the higher one is the peak of both.
    peak_viewers = std::max(peak_viewers, other.peak_viewers);
    // The list holds only 64-bit counters, since its member pointers must share one type. A new
    // counter has to be added here or merging leaves it out.
    for (auto member : {&Activity::coins, &Activity::gifts, &Activity::likes, &Activity::comments,
                        &Activity::follows, &Activity::shares, &Activity::joins})
        add_saturating(this->*member, other.*member);
}

std::uint64_t LiveSummary::duration_secs() const {
    // Without this return, an end before the start would wrap to a huge unsigned span.
    if (ended_at <= started_at)
        return 0;
    // Unsigned arithmetic: the span between two signed 64-bit times always fits.
    return static_cast<std::uint64_t>(ended_at) - static_cast<std::uint64_t>(started_at);
}

std::string_view label(AlertKind kind) {
    // Indexed by the enum's value, so the labels must keep the order of AlertKind and grow with
    // it.
    static constexpr std::array<std::string_view, 8> labels = {
        "À remercier", "À faire revenir", "Cap franchi", "Record",
        "Tendance",    "À savoir",        "Habitude",    "Rappel donateur"};
    return labels[static_cast<std::size_t>(kind)];
}

std::uint32_t reminder_days(std::uint32_t days) {
    // Other values don't go to the nearest choice: 10 gives 7, and so does 29.
    return days == 3 || days == 7 || days == 14 || days == 30 ? days : 7;
}

}  // namespace brivol
