/*
 * Tests a live event against an action's trigger and answers with a number of runs. PreparedEvent
 * works out the event's kind and lowered comment once, so that many triggers can be tested against
 * it; the trigger's own text is lowered either per call or ahead of time through comment_key. The
 * overloads of trigger_matches all end in the one that takes a key, which checks the viewer, then
 * the kind, then the gift or comment conditions. The sample functions build events for runs that
 * have no live event, and do not go through that matching.
 */
#include "rules/triggers.hpp"

#include <algorithm>

#include "rules/viewers.hpp"
#include "text.hpp"

namespace brivol {
namespace {

// Has static storage because groups returns a span over it.
constexpr std::array<ViewerGroup, 1> list_only{ViewerGroup::List};

// Both texts must already be trimmed and lowered, as the comparisons are byte for byte. An empty
// `wanted` is refused first, since every comment starts with and contains the empty text.
bool text_passes(const Trigger& trigger, std::string_view comment, std::string_view wanted) {
    if (wanted.empty())
        return false;
    switch (trigger.comment) {
        case TextMatch::Exact:
            return comment == wanted;
        case TextMatch::StartsWith:
            return comment.starts_with(wanted);
        case TextMatch::Contains:
            return comment.find(wanted) != std::string_view::npos;
        case TextMatch::Any:
            break;
    }
    return true;
}

// Filters first, then counts. With once_per_combo a streakable gift gives 0 until the event that
// ends its combo, while a gift that is not streakable gives 1 per event. Without it each new gift
// is a run: 3 new gifts give 3, 250 are held at 100, and 0 give 0.
std::uint32_t gift_runs(const Trigger& trigger, const GiftTrigger& gift) {
    switch (trigger.gift) {
        case GiftMatch::Specific:
            if (std::find(trigger.gift_ids.begin(), trigger.gift_ids.end(), gift.gift_id) ==
                trigger.gift_ids.end())
                return 0;
            break;
        case GiftMatch::MinDiamonds:
            if (gift.diamonds < static_cast<std::int64_t>(trigger.min_diamonds))
                return 0;
            break;
        case GiftMatch::Any:
            break;
    }
    if (trigger.once_per_combo)
        return !gift.streakable || gift.combo_ended ? 1 : 0;
    return std::min<std::uint32_t>(gift.new_gifts, 100);
}

// The trigger kind an event of this kind answers to; none for likes.
std::optional<TriggerKind> kind_of(const LiveTrigger& event) {
    // A metric goal has no fixed kind: its metric picks it. The closing else takes whatever was
    // not named above, so an alternative added to the variant would count as ChallengeFail until
    // it gets its own branch.
    return std::visit(
        [](const auto& data) -> std::optional<TriggerKind> {
            using T = std::decay_t<decltype(data)>;
            using L = LiveTrigger;
            if constexpr (std::is_same_v<T, L::Gift>)
                return TriggerKind::Gift;
            else if constexpr (std::is_same_v<T, L::Comment>)
                return TriggerKind::Comment;
            else if constexpr (std::is_same_v<T, L::Likes>)
                return std::nullopt;
            else if constexpr (std::is_same_v<T, L::Follow>)
                return TriggerKind::Follow;
            else if constexpr (std::is_same_v<T, L::Share>)
                return TriggerKind::Share;
            else if constexpr (std::is_same_v<T, L::Join>)
                return TriggerKind::Join;
            else if constexpr (std::is_same_v<T, L::SuperFan>)
                return TriggerKind::SuperFan;
            else if constexpr (std::is_same_v<T, L::GoalReached>)
                return TriggerKind::GoalReached;
            else if constexpr (std::is_same_v<T, L::GiftGoalReached>)
                return TriggerKind::GiftGoalReached;
            else if constexpr (std::is_same_v<T, L::MetricGoalReached>)
                return trigger_kind(data.metric);
            else if constexpr (std::is_same_v<T, L::LiveStart>)
                return TriggerKind::LiveStart;
            else if constexpr (std::is_same_v<T, L::LiveEnd>)
                return TriggerKind::LiveEnd;
            else if constexpr (std::is_same_v<T, L::TimerStart>)
                return TriggerKind::TimerStart;
            else if constexpr (std::is_same_v<T, L::TimerEnd>)
                return TriggerKind::TimerEnd;
            else if constexpr (std::is_same_v<T, L::ChallengeSuccess>)
                return TriggerKind::ChallengeSuccess;
            else
                return TriggerKind::ChallengeFail;
        },
        event.value);
}

}  // namespace

const TriggerUser* event_viewer(const LiveTrigger& event) {
    // A gift's user sits one level deeper, inside `gift`, where the member test below would not
    // find it.
    if (const auto* gift = std::get_if<LiveTrigger::Gift>(&event.value))
        return &gift->gift.user;
    return std::visit(
        [](const auto& data) -> const TriggerUser* {
            // Picks up whichever event type has a `user` member, likes included, without naming
            // the types. The pointer leads into the event and is valid only as long as it.
            if constexpr (requires { data.user; })
                return &data.user;
            else
                return nullptr;
        },
        event.value);
}

bool is_viewer(TriggerKind kind) {
    switch (kind) {
        case TriggerKind::Gift:
        case TriggerKind::Comment:
        case TriggerKind::Follow:
        case TriggerKind::Share:
        case TriggerKind::Join:
        case TriggerKind::SuperFan:
            return true;
        // A kind that lands here has its `who` setting ignored by trigger_matches.
        default:
            return false;
    }
}

// Users named without a group act as a List group. Once groups are named, the users count only if
// List is among them. With neither, the span is empty and admits nobody, so a trigger set to Only
// then matches no viewer.
std::span<const ViewerGroup> groups(const Trigger& trigger) {
    if (!trigger.groups.empty())
        return trigger.groups;
    if (!trigger.users.empty())
        return list_only;
    return {};
}

// Keeps a pointer to the event, not a copy, so the event must outlive this object.
PreparedEvent::PreparedEvent(const LiveTrigger& event) : event_(&event), kind_(kind_of(event)) {
    if (const auto* comment = std::get_if<LiveTrigger::Comment>(&event.value))
        comment_ = to_unicode_lower(trim_unicode(comment->text));
}

std::uint32_t trigger_matches(const Trigger& trigger, const PreparedEvent& prepared) {
    // The trigger's text is worked out only when it will be compared; on the other paths the empty
    // key passed here is never read.
    if (trigger.kind != TriggerKind::Comment || trigger.comment == TextMatch::Any ||
        prepared.kind() != TriggerKind::Comment)
        return trigger_matches(trigger, prepared, {});
    // The lowered text may lie in either the buffer or the spill string, so both must live until
    // the inner call returns.
    std::array<char, 256> buffer;
    std::string spill;
    return trigger_matches(trigger, prepared,
                           unicode_lower_into(trim_unicode(trigger.text), buffer, spill));
}

std::string comment_key(const Trigger& trigger) {
    return to_unicode_lower(trim_unicode(trigger.text));
}

std::uint32_t trigger_matches(const Trigger& trigger, const PreparedEvent& prepared,
                              std::string_view comment_key) {
    const LiveTrigger& event = prepared.event();
    // `who` is read only for viewer kinds: a timer trigger set to Only still fires. The viewer's
    // donor role is passed as the extra donor fact too, so it adds nothing to the roles here.
    if (is_viewer(trigger.kind) && trigger.who == UserMatch::Only) {
        if (const TriggerUser* viewer = event_viewer(event);
            viewer && !viewer_in_groups(groups(trigger), trigger.users, viewer->handle,
                                        viewer->roles, viewer->roles.donor))
            return 0;
    }
    // An empty kind differs from every trigger kind, which is how likes end with 0 runs.
    if (prepared.kind() != trigger.kind)
        return 0;
    if (const auto* gift = std::get_if<LiveTrigger::Gift>(&event.value))
        return gift_runs(trigger, gift->gift);
    // Any is tested before text_passes, which would refuse a trigger whose text is empty.
    if (std::holds_alternative<LiveTrigger::Comment>(event.value))
        return trigger.comment == TextMatch::Any ||
                       text_passes(trigger, prepared.comment(), comment_key)
                   ? 1
                   : 0;
    return 1;
}

std::uint32_t trigger_matches(const Trigger& trigger, const LiveTrigger& event) {
    // The temporary lasts until the call returns, which suffices as the result is a plain number.
    return trigger_matches(trigger, PreparedEvent(event));
}

TriggerUser sample_viewer() {
    TriggerUser user;
    user.nickname = "Léa Martin";
    user.handle = "lea.martin";
    user.user_id = 7123456789012345678ull;
    user.avatar = "https://p16-sign.tiktokcdn.com/exemple-photo.webp";
    user.roles.follower = true;
    return user;
}

LiveTrigger sample_live_trigger(const Trigger& trigger) {
    using L = LiveTrigger;
    switch (trigger.kind) {
        case TriggerKind::Gift:
            return L{L::Gift{GiftTrigger{sample_viewer(), 5655, "Rose", 1, 1, 5, true, true}}};
        case TriggerKind::Comment: {
            // Follows the trigger's text so that the action sees a plausible comment. For
            // StartsWith a parameter is added: "!vote" becomes "!vote 3", from which
            // command_params takes "3". An empty text or Any gives the greeting.
            const std::string_view text = trim_unicode(trigger.text);
            std::string sample;
            if (text.empty() || trigger.comment == TextMatch::Any)
                sample = "Coucou le live !";
            else if (trigger.comment == TextMatch::StartsWith)
                sample = std::string(text) + " 3";
            else
                sample = std::string(text);
            return L{L::Comment{sample_viewer(), std::move(sample)}};
        }
        case TriggerKind::Follow:
            return L{L::Follow{sample_viewer()}};
        case TriggerKind::Share:
            return L{L::Share{sample_viewer()}};
        case TriggerKind::Join:
            return L{L::Join{sample_viewer()}};
        case TriggerKind::SuperFan:
            return L{L::SuperFan{sample_viewer()}};
        case TriggerKind::GoalReached:
            // Goal samples hold a value equal to the goal, as if it had just been reached;
            // ChallengeFail below stays short of it with 64 of 100.
            return L{L::GoalReached{10000, 10000}};
        case TriggerKind::GiftGoalReached:
            return L{L::GiftGoalReached{100, 100}};
        case TriggerKind::CoinGoalReached:
            return L{L::MetricGoalReached{GoalMetric::Coins, 1000, 1000}};
        case TriggerKind::FollowGoalReached:
            return L{L::MetricGoalReached{GoalMetric::Follows, 50, 50}};
        case TriggerKind::ShareGoalReached:
            return L{L::MetricGoalReached{GoalMetric::Shares, 20, 20}};
        case TriggerKind::LiveStart:
            return L{L::LiveStart{}};
        case TriggerKind::LiveEnd:
            return L{L::LiveEnd{}};
        case TriggerKind::TimerStart:
            return L{L::TimerStart{}};
        case TriggerKind::TimerEnd:
            return L{L::TimerEnd{}};
        case TriggerKind::ChallengeSuccess:
            return L{L::ChallengeSuccess{100, 100}};
        case TriggerKind::ChallengeFail:
            return L{L::ChallengeFail{64, 100}};
    }
    // Reached only by a kind that the switch does not list.
    return L{L::LiveStart{}};
}

}  // namespace brivol
