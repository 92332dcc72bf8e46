/*
 * Turns a live event and the action it starts into named fields, then writes those fields into
 * texts. webhook_fields builds the list in a fixed order: common fields, the viewer's, then those
 * of the event's kind. fill_placeholders puts values into a template through an encoder chosen by
 * the caller, which render_webhook_url uses for addresses, while webhook_form_body writes the
 * whole list as a form. Both get their text from value_text, so a value reads the same in either
 * before encoding.
 */
#include "rules/webhook.hpp"

#include <limits>

#include "rules/action_texts.hpp"
#include "rules/triggers.hpp"
#include "text.hpp"

namespace brivol {
namespace {

// The name webhooks give the event's kind; null for likes.
WebhookValue event_name(const LiveTrigger& event) {
    using L = LiveTrigger;
    // The three metric goals share one event type and are told apart by metric. The last else
    // names whatever is not listed above "challenge_fail", so a new event type needs its own
    // branch.
    return std::visit(
        [](const auto& e) -> WebhookValue {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, L::Gift>)
                return std::string("gift");
            else if constexpr (std::is_same_v<T, L::Comment>)
                return std::string("comment");
            else if constexpr (std::is_same_v<T, L::Likes>)
                return std::monostate{};
            else if constexpr (std::is_same_v<T, L::Follow>)
                return std::string("follow");
            else if constexpr (std::is_same_v<T, L::Share>)
                return std::string("share");
            else if constexpr (std::is_same_v<T, L::Join>)
                return std::string("join");
            else if constexpr (std::is_same_v<T, L::SuperFan>)
                return std::string("super_fan");
            else if constexpr (std::is_same_v<T, L::GoalReached>)
                return std::string("goal_reached");
            else if constexpr (std::is_same_v<T, L::GiftGoalReached>)
                return std::string("gift_goal_reached");
            else if constexpr (std::is_same_v<T, L::MetricGoalReached>)
                return std::string(e.metric == GoalMetric::Coins     ? "coin_goal_reached"
                                   : e.metric == GoalMetric::Follows ? "follow_goal_reached"
                                                                     : "share_goal_reached");
            else if constexpr (std::is_same_v<T, L::LiveStart>)
                return std::string("live_start");
            else if constexpr (std::is_same_v<T, L::LiveEnd>)
                return std::string("live_end");
            else if constexpr (std::is_same_v<T, L::TimerStart>)
                return std::string("timer_start");
            else if constexpr (std::is_same_v<T, L::TimerEnd>)
                return std::string("timer_end");
            else if constexpr (std::is_same_v<T, L::ChallengeSuccess>)
                return std::string("challenge_success");
            else
                return std::string("challenge_fail");
        },
        event.value);
}

// diamonds × combo total, held at the ends of the signed 64-bit range.
std::int64_t coins(std::int64_t diamonds, std::uint32_t combo_total) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(diamonds, static_cast<std::int64_t>(combo_total), &product))
        return product;
    // The combo total is unsigned, so the sign of an overflowing product is that of `diamonds`.
    return diamonds < 0 ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
}

void add_viewer(std::vector<WebhookField>& fields, const TriggerUser& user) {
    // An id of 0 stands for no id: the field is left out, and a {userId} placeholder then stays in
    // the text as written.
    if (user.user_id != 0)
        fields.push_back({"userId", std::to_string(user.user_id)});
    fields.push_back({"username", user.handle});
    fields.push_back({"nickname", user.nickname});
    if (user.avatar)
        fields.push_back({"avatar_url", *user.avatar});
    // Repeats the handle already sent as "username", under a generic name.
    fields.push_back({"value1", user.handle});
}

// Event types without a branch, such as follow or join, add nothing here.
void add_kind(std::vector<WebhookField>& fields, const Action& action, const LiveTrigger& event) {
    using L = LiveTrigger;
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, L::Gift>) {
                const GiftTrigger& g = e.gift;
                fields.push_back({"giftId", g.gift_id});
                fields.push_back({"giftName", g.name});
                fields.push_back({"diamondCount", g.diamonds});
                // Widened so that the value is stored as the signed 64-bit integer value_text
                // knows.
                fields.push_back({"repeatCount", std::int64_t{g.combo_total}});
                // A gift that cannot streak is complete at once, so it reports true whatever
                // combo_ended holds.
                fields.push_back({"repeatEnd", g.streakable ? g.combo_ended : true});
                fields.push_back({"coins", coins(g.diamonds, g.combo_total)});
                fields.push_back({"value3", g.gift_id});
            } else if constexpr (std::is_same_v<T, L::Comment>) {
                std::string params = command_params(action.trigger, e.text);
                fields.push_back({"comment", e.text});
                // Copied here and moved on the next line; swapping the two would send an empty
                // commandParams.
                fields.push_back({"commandParams", params});
                fields.push_back({"value2", std::move(params)});
            } else if constexpr (std::is_same_v<T, L::GoalReached>) {
                fields.push_back({"goal", e.goal});
                fields.push_back({"likeCount", e.value});
            } else if constexpr (std::is_same_v<T, L::GiftGoalReached>) {
                fields.push_back({"goal", e.goal});
                fields.push_back({"giftCount", e.value});
            } else if constexpr (std::is_same_v<T, L::MetricGoalReached>) {
                fields.push_back({"goal", e.goal});
                fields.push_back({e.metric == GoalMetric::Coins     ? "coinCount"
                                  : e.metric == GoalMetric::Follows ? "followCount"
                                                                    : "shareCount",
                                  e.value});
            }
        },
        event.value);
}

}  // namespace

std::string value_text(const WebhookValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // A null value becomes an empty text, so the event name of likes gives "event=" in a
            // form.
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(v);
            else
                return v;
        },
        value);
}

std::vector<WebhookField> webhook_fields(std::string_view streamer, const Action& action,
                                         const LiveTrigger& event, std::int64_t now_ms) {
    std::vector<WebhookField> fields;
    // Enough for the longest list, that of a gift: 6 common fields, 5 for the viewer and 7 for the
    // gift make 18.
    fields.reserve(24);
    const std::string description = describe_live_trigger(event);
    fields.push_back({"event", event_name(event)});
    fields.push_back({"action", display_name(action)});
    // Without a streamer the field is absent rather than empty, so {streamer} is left unfilled.
    if (!streamer.empty())
        fields.push_back({"streamer", std::string(streamer)});
    const auto* comment = std::get_if<LiveTrigger::Comment>(&event.value);
    // For a comment this is the viewer's raw text; for other events it equals "description".
    fields.push_back({"content", comment ? comment->text : description});
    fields.push_back({"description", description});
    fields.push_back({"timestamp", now_ms < 0 ? std::int64_t{0} : now_ms});
    if (const TriggerUser* user = event_viewer(event))
        add_viewer(fields, *user);
    add_kind(fields, action, event);
    return fields;
}

// Returns what follows the trigger's text: with "!vote", "!VOTE 3" gives "3", and so does
// "!vote3", as no blank is required. Other kinds of match, an empty trigger text or a comment that
// starts differently give the whole trimmed comment.
std::string command_params(const Trigger& trigger, std::string_view comment) {
    const std::string_view c = trim_unicode(comment);
    const std::string_view t = trim_unicode(trigger.text);
    if (trigger.kind != TriggerKind::Comment || trigger.comment != TextMatch::StartsWith ||
        t.empty())
        return std::string(c);
    // The first as many characters of c as t has.
    std::size_t chars = 0;
    // Counted in characters, not bytes, since upper and lower case forms of a letter can differ in
    // byte length. A malformed byte counts as one character, which also keeps the loop moving.
    for (std::size_t i = 0; i < t.size(); ++chars) {
        char32_t ignored;
        i += std::max<std::size_t>(1, utf8_decode(t, i, ignored));
    }
    std::size_t cut = 0;
    // A comment shorter than the trigger's text stops at its own end and then fails the comparison
    // below.
    for (std::size_t k = 0; k < chars && cut < c.size(); ++k) {
        char32_t ignored;
        cut += std::max<std::size_t>(1, utf8_decode(c, cut, ignored));
    }
    if (to_unicode_lower(c.substr(0, cut)) != to_unicode_lower(t))
        return std::string(c);
    return std::string(trim_unicode(c.substr(cut)));
}

// Copies the text and replaces each {name} that matches a field, ignoring ASCII case. Only the
// value goes through `encode`; the text around it is copied as it stands. A filled value goes
// straight to the output and is not scanned again, so a comment containing "{username}" does not
// pull in another field.
std::string fill_placeholders(std::string_view text, std::span<const WebhookField> fields,
                              std::string (*encode)(std::string_view)) {
    std::string out;
    std::string_view rest = text;
    for (;;) {
        const auto open = rest.find('{');
        if (open == std::string_view::npos) {
            out += rest;
            return out;
        }
        out += rest.substr(0, open);
        rest.remove_prefix(open + 1);
        const auto close = rest.find('}');
        const WebhookField* field = nullptr;
        if (close != std::string_view::npos) {
            const std::string_view name = rest.substr(0, close);
            for (const auto& f : fields) {
                // The first match wins, so the order of the fields decides between equal names.
                if (equals_ignoring_ascii_case(f.name, name)) {
                    field = &f;
                    break;
                }
            }
        }
        if (!field) {
            // Only the brace is given up, and the scan resumes right after it: in "{a{comment}"
            // the name "a{comment" is unknown, so "{a" is kept and {comment} is still filled.
            out += '{';
            continue;
        }
        out += encode(value_text(field->value));
        rest.remove_prefix(close + 1);
    }
}

std::string render_webhook_url(std::string_view url, std::span<const WebhookField> fields) {
    return fill_placeholders(url, fields, &percent_encode_value);
}

std::string webhook_form_body(std::span<const WebhookField> fields) {
    std::string out;
    for (const auto& field : fields) {
        // Compares addresses to spot the first field, which gets no "&" before it.
        if (&field != fields.data())
            out += '&';
        // Names are written unencoded, so they must hold no character that has a meaning in a
        // form, such as "&" or "=".
        out += field.name;
        out += '=';
        append_percent_encoded(out, value_text(field.value));
    }
    return out;
}

}  // namespace brivol
