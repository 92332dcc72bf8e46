/*
 * Holds the conversions of LiveTrigger to and from JSON, and the facts about the three metric
 * goals. The metric functions are lookups in one constant table, with index() turning a metric
 * into its row number.
 */
#include "model/live.hpp"

#include "json/record.hpp"

#include <array>

namespace brivol {

BRIVOL_COMPILE(ViewerGroup, ViewerRoles, TriggerUser, GoalMetric, GiftTrigger, LiveTrigger::Comment,
               LiveTrigger::Likes, LiveTrigger::Follow, LiveTrigger::Share, LiveTrigger::Join,
               LiveTrigger::SuperFan, LiveTrigger::GoalReached, LiveTrigger::GiftGoalReached,
               LiveTrigger::MetricGoalReached, LiveTrigger::LiveStart, LiveTrigger::LiveEnd,
               LiveTrigger::TimerStart, LiveTrigger::TimerEnd, LiveTrigger::ChallengeSuccess,
               LiveTrigger::ChallengeFail, LiveTrigger, LiveControls)

namespace {

struct MetricFacts {
    TriggerKind kind;
    std::string_view name;
    std::string_view unit;
    std::string_view path;
};

// Rows stand in GoalMetric's order, because index() is the only link between the two: Follows is
// 1, so path() gives "follow-goal". A new metric needs its row at the same position.
constexpr std::array<MetricFacts, 3> metric_facts = {{
    {TriggerKind::CoinGoalReached, "Objectif de pièces", "pièces", "coin-goal"},
    {TriggerKind::FollowGoalReached, "Objectif de follows", "follows", "follow-goal"},
    {TriggerKind::ShareGoalReached, "Objectif de partages", "partages", "share-goal"},
}};

}  // namespace

// The lookups below use this result without a range check, so the metric must be one of the
// declared enumerators.
std::size_t index(GoalMetric metric) {
    return static_cast<std::size_t>(metric);
}
TriggerKind trigger_kind(GoalMetric metric) {
    return metric_facts[index(metric)].kind;
}
std::string_view name(GoalMetric metric) {
    return metric_facts[index(metric)].name;
}
std::string_view unit(GoalMetric metric) {
    return metric_facts[index(metric)].unit;
}
std::string_view path(GoalMetric metric) {
    return metric_facts[index(metric)].path;
}

Result<LiveTrigger> LiveTrigger_from_json(std::string_view text) {
    return json::from_json<LiveTrigger>(text);
}
Result<LiveTrigger> LiveTrigger_from_content(const json::BufferedValue& value) {
    return json::from_buffered<LiveTrigger>(value);
}
std::string LiveTrigger_to_json(const LiveTrigger& trigger) {
    return json::to_json(trigger);
}

}  // namespace brivol
