/*
 * Turns the coach's enums and pace into the French wording, groups and style names shown to the
 * streamer, and answers which note groups are switched on. Nearly all of it is table lookup by
 * enum value or variant index, so each table must follow the declaration order in the header. The
 * settings methods work on the list of groups switched off.
 */
#include "model/coach.hpp"

#include "json/record.hpp"

#include <algorithm>
#include <array>

namespace brivol {

BRIVOL_COMPILE(NoteKind, NoteGroup, NoteResponse, Sensitivity, NoteFacts, CoachNote, Pace::Unknown,
               Pace::Learning, Pace::Quiet, Pace::Good, Pace::Watch, Pace::Low, Pace, CoachView,
               CoachSettings, JournalEntry, Thresholds, ReplayableLive, SimulatedNote, Simulation,
               CoachOverview)

namespace {

// Expects enumerators numbered from 0 without gaps and a value below N, as the index is not
// checked. The returned view stays valid because the callers' tables are static and hold literals.
template <class E, std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& texts, E value) {
    return texts[static_cast<std::size_t>(value)];
}

}  // namespace

std::string_view label(NoteKind kind) {
    static constexpr std::array<std::string_view, 10> labels = {
        "VIP qui arrive",    "Habitué de retour",    "Premier cadeau", "Gros cadeau",
        "Nouveau n°1",       "Baisse de cadeaux",    "Pic de cadeaux", "Spectateurs",
        "Record de cadeaux", "Record de spectateurs"};
    return pick(labels, kind);
}

NoteGroup group(NoteKind kind) {
    // Not read through pick, which returns only text. Peak has value 6, so it gives Rhythm.
    static constexpr std::array<NoteGroup, 10> groups = {
        NoteGroup::People,  NoteGroup::People, NoteGroup::Gifts,  NoteGroup::Gifts,
        NoteGroup::Gifts,   NoteGroup::Rhythm, NoteGroup::Rhythm, NoteGroup::Rhythm,
        NoteGroup::Records, NoteGroup::Records};
    return groups[static_cast<std::size_t>(kind)];
}

std::string_view label(NoteResponse response) {
    static constexpr std::array<std::string_view, 6> labels = {
        "Utile", "Pas utile", "Fermé", "Sans réponse", "Ne pas déranger", "Pas affiché"};
    return pick(labels, response);
}

std::string_view label(Sensitivity sensitivity) {
    static constexpr std::array<std::string_view, 3> labels = {"Moins de messages", "Équilibré",
                                                               "Plus de messages"};
    return pick(labels, sensitivity);
}

std::string_view label(NoteGroup group) {
    static constexpr std::array<std::string_view, 4> labels = {"Qui arrive", "Cadeaux marquants",
                                                               "Rythme du live", "Records"};
    return pick(labels, group);
}

std::string_view description(NoteGroup group) {
    // Neighbouring literals without a comma join into one entry, so the first two lines are the
    // text for People alone.
    static constexpr std::array<std::string_view, 4> descriptions = {
        "Tes meilleurs donateurs quand ils arrivent, et tes habitués qui reviennent après une "
        "absence.",
        "Les premiers cadeaux, les gros cadeaux, et quand quelqu'un passe n°1 du live.",
        "Quand les cadeaux ou les spectateurs s'écartent nettement de d'habitude.",
        "Quand ce live bat ton record de cadeaux ou de spectateurs."};
    return pick(descriptions, group);
}

std::string Pace::label() const {
    // Learning is the one pace with figures: 3 lives of 5 needed ends in "(3/5 lives)".
    if (const auto* learning = std::get_if<Learning>(&value))
        return "Le coach apprend tes habitudes (" + std::to_string(learning->lives) + "/" +
               std::to_string(learning->needed) + " lives)";
    // The empty second entry holds the place of Learning, answered above; without it Quiet, at
    // index 2, would take the text of Good.
    static constexpr std::array<std::string_view, 6> labels = {
        "Pas de comparaison possible à ce moment du live",
        "",
        "Peu de cadeaux d'habitude à ce moment",
        "Cadeaux : comme d'habitude ou plus",
        "Cadeaux : un peu sous d'habitude",
        "Cadeaux : bien sous d'habitude"};
    return std::string(labels[value.index()]);
}

std::string_view Pace::tone() const {
    static constexpr std::array<std::string_view, 6> tones = {"none", "none",  "none",
                                                              "good", "watch", "low"};
    return tones[value.index()];
}

// An empty list means every group is on.
bool CoachSettings::is_on(NoteGroup group) const {
    return std::find(off.begin(), off.end(), group) == off.end();
}

CoachSettings CoachSettings::sanitized() const {
    CoachSettings clean = *this;
    clean.off.clear();
    // Reads the original list while filling the emptied copy, where is_on means "not kept yet":
    // Gifts, Records, Gifts becomes Gifts, Records.
    for (NoteGroup group : off)
        if (clean.is_on(group))
            clean.off.push_back(group);
    return clean;
}

}  // namespace brivol
