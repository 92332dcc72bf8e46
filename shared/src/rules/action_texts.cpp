/*
 * Builds the French texts that describe actions, their steps and live events. display_name keeps a
 * name the action already has, and otherwise joins the text of its trigger to that of its first
 * step. short_text writes one step and leaves keys, timers and counters to helpers of their own.
 * describe_live_trigger words an event with its actual viewer and amounts, whereas trigger_text
 * words the condition set on an action. Nothing is stored between calls: gift names come from the
 * lookup passed in, and a generic word stands in when there is none.
 */
#include "rules/action_texts.hpp"

#include "numbers.hpp"
#include "rules/triggers.hpp"
#include "text.hpp"

namespace brivol {
namespace {

// U+2212, not the ASCII hyphen: code that searches or compares these texts must use the same
// character.
constexpr std::string_view minus_sign = "\u2212";
// display_name treats exactly this name as no name, so an action that bears it gets a generated
// text.
constexpr std::string_view unnamed_action = "Nouvelle action";

// Each case with details falls back to a generic word when they are missing, so the result is
// never empty for a half-filled trigger.
std::string trigger_text(const Trigger& trigger, const GiftLookup& lookup) {
    switch (trigger.kind) {
        case TriggerKind::Gift:
            if (trigger.gift == GiftMatch::MinDiamonds)
                return "Cadeau de " + std::to_string(trigger.min_diamonds) + " pièces ou plus";
            // The lookup is tested before the call because it may be empty, as in the one-argument
            // display_name. Only the first id is looked up: if it has no name, the text is
            // "Cadeau" even when later ids have one. Two ids whose first is named Rose give "Rose
            // et autres".
            if (trigger.gift == GiftMatch::Specific && !trigger.gift_ids.empty() && lookup) {
                if (auto name = lookup(trigger.gift_ids.front()))
                    return trigger.gift_ids.size() == 1 ? *name : *name + " et autres";
            }
            return "Cadeau";
        case TriggerKind::Comment: {
            const std::string_view text = trim_unicode(trigger.text);
            // Any ignores a text that is still filled in, and a text of blanks counts as none.
            if (trigger.comment != TextMatch::Any && !text.empty())
                return "« " + std::string(text) + " »";
            return "Commentaire";
        }
        case TriggerKind::Follow:
            return "Follow";
        case TriggerKind::Share:
            return "Partage";
        case TriggerKind::Join: {
            const auto g = groups(trigger);
            // A handle is named only when List is the sole group; with a second group the listed
            // users are not the whole condition. The emptiness test must come before front().
            if (trigger.who == UserMatch::Only && !trigger.users.empty() && g.size() == 1 &&
                g.front() == ViewerGroup::List)
                return "Arrivée de @" + trigger.users.front();
            return "Arrivée";
        }
        case TriggerKind::SuperFan:
            return "Super fan";
        case TriggerKind::GoalReached:
            return "Objectif atteint";
        case TriggerKind::GiftGoalReached:
            return "Objectif de cadeaux atteint";
        case TriggerKind::CoinGoalReached:
            return "Objectif de pièces atteint";
        case TriggerKind::FollowGoalReached:
            return "Objectif de follows atteint";
        case TriggerKind::ShareGoalReached:
            return "Objectif de partages atteint";
        case TriggerKind::LiveStart:
            return "Début du live";
        case TriggerKind::LiveEnd:
            return "Fin du live";
        case TriggerKind::TimerStart:
            return "Début du timer";
        case TriggerKind::TimerEnd:
            return "Fin du timer";
        case TriggerKind::ChallengeSuccess:
            return "Défi réussi";
        case TriggerKind::ChallengeFail:
            return "Défi raté";
    }
    // Reached only by a kind without a case above. The switch has no default label, so compilers
    // can warn when a new kind is left out.
    return "Action";
}

std::string timer_text(const Step::Timer& timer) {
    switch (timer.op) {
        case TimerOp::Add:
            return "timer +" + describe_duration(timer.seconds);
        case TimerOp::Remove:
            return "timer " + std::string(minus_sign) + describe_duration(timer.seconds);
        case TimerOp::Set:
            // Set to 0 joins Reset in the final return; otherwise it would read "timer à 0 s".
            if (timer.seconds != 0)
                return "timer à " + describe_duration(timer.seconds);
            break;
        case TimerOp::Reset:
            break;
    }
    return "timer à 0";
}

// The viewer as event texts name it: the nickname, else "@" and the handle.
std::string viewer_name(const TriggerUser& user) {
    return user.nickname.empty() ? "@" + user.handle : user.nickname;
}

}  // namespace

// Counts decoded characters, not bytes, so the limit of 24 never cuts a UTF-8 sequence in two.
// Trimming comes after the cut, so outer spaces use up places: 3 leading spaces and 30 letters
// leave 21 letters.
std::string clean_label(std::string_view text) {
    std::string kept;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size() && count < 24;) {
        char32_t c;
        std::size_t n = utf8_decode(text, i, c);
        if (n == 0) {
            n = 1;
            c = 0xFFFD;  // a malformed byte counts as one character, shown as U+FFFD
        }
        // Moves on before the test below, so that a skipped character is not read again; as n is
        // at least 1 here, the loop ends.
        i += n;
        // Drops control characters, tabs and line breaks included, without counting them: "ab", a
        // line break and "cd" give "abcd".
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            continue;
        utf8_append(kept, c);
        ++count;
    }
    return std::string(trim_unicode(kept));
}

// Leaves out the parts that are zero: 3605 gives "1 h 5 s" and 3600 gives "1 h". Hours are the
// largest unit, so 90000 gives "25 h".
std::string describe_duration(std::uint32_t seconds) {
    std::string out;
    const auto part = [&](std::uint32_t n, std::string_view unit) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(n);
        out += ' ';
        out += unit;
    };
    if (seconds >= 3600)
        part(seconds / 3600, "h");
    if (const std::uint32_t m = seconds / 60 % 60; m != 0)
        part(m, "min");
    // The emptiness test makes 0 read "0 s" instead of an empty text.
    if (const std::uint32_t s = seconds % 60; s != 0 || out.empty())
        part(s, "s");
    return out;
}

// The modifiers come in a fixed order whatever the key: Ctrl and Shift with the label A give "Ctrl
// + Maj + A".
std::string display(const KeyCombo& combo) {
    std::string out;
    const auto part = [&](std::string_view text) {
        if (!out.empty())
            out += " + ";
        out += text;
    };
    if (combo.ctrl)
        part("Ctrl");
    if (combo.shift)
        part("Maj");
    if (combo.alt)
        part("Alt");
    // The label is preferred for display; the code stands in when there is none.
    part(combo.label.empty() ? combo.code : combo.label);
    return out;
}

std::string describe(CounterOp op, std::int64_t amount) {
    switch (op) {
        case CounterOp::Add:
            return "compteur +" + std::to_string(amount);
        case CounterOp::Remove:
            return "compteur " + std::string(minus_sign) + std::to_string(amount);
        case CounterOp::Set:
            if (amount >= 0)
                return "compteur à " + format_number(amount);
            // The sign is written apart from the digits so that it is U+2212. magnitude is used
            // because negating the most negative 64-bit value would overflow.
            return "compteur à " + std::string(minus_sign) + group_digits(magnitude(amount));
    }
    return "compteur";
}

// Random calls this function again for one or two choices, so a nested Random is spelled out too;
// from three on, only their number is given.
std::string short_text(const Step& step) {
    return std::visit(
        [](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Step::Sound>) {
                if (s.sound.empty())
                    return "son";
                const auto dot = s.sound.rfind('.');
                // Cuts the extension at the last dot: "clap.v2.mp3" gives "clap.v2". Without a
                // dot, rfind returns npos and substr keeps the whole name.
                return "son « " + s.sound.substr(0, dot) + " »";
            } else if constexpr (std::is_same_v<T, Step::Key>) {
                // Tests the code, not the label, so a combo with only modifiers or a label reads
                // "touche".
                return s.key.code.empty() ? "touche" : "touche " + display(s.key);
            } else if constexpr (std::is_same_v<T, Step::Webhook>) {
                return "webhook";
            } else if constexpr (std::is_same_v<T, Step::Delay>) {
                return "pause";
            } else if constexpr (std::is_same_v<T, Step::Timer>) {
                return timer_text(s);
            } else if constexpr (std::is_same_v<T, Step::Counter>) {
                return describe(s.op, s.amount);
            } else if constexpr (std::is_same_v<T, Step::Random>) {
                switch (s.choices.size()) {
                    case 0:
                        return "au hasard";
                    case 1:
                        return short_text(s.choices[0]);
                    case 2:
                        return short_text(s.choices[0]) + " ou " + short_text(s.choices[1]);
                    default:
                        return "au hasard parmi " + std::to_string(s.choices.size());
                }
            } else if constexpr (std::is_same_v<T, Step::RunAction>) {
                return "une autre action";
            } else if constexpr (std::is_same_v<T, Step::Wheel>) {
                return "roue aléatoire";
            } else {
                // Takes whatever type has no branch above, so a new kind of step would get this
                // text until it has its own branch.
                return "commande Minecraft";
            }
        },
        step.value);
}

// A Follow trigger with the sound "clap.mp3" and then a pause gives "Follow → son « clap » …":
// only the first step is described, and the ellipsis stands for the rest.
std::string display_name(const Action& action, const GiftLookup& lookup) {
    const std::string_view name = trim_unicode(action.name);
    if (!name.empty() && name != unnamed_action)
        return std::string(name);
    std::string out = trigger_text(action.trigger, lookup) + " \u2192 ";
    // The test guards front(), which is undefined on an empty list.
    out += action.steps.empty() ? "à compléter" : short_text(action.steps.front());
    if (action.steps.size() > 1)
        out += " \u2026";
    return out;
}

std::string display_name(const Action& action) {
    // With an empty lookup, a trigger on specific gifts reads "Cadeau".
    return display_name(action, GiftLookup{});
}

// Amounts go through std::to_string, so 10000 likes is written without digit grouping.
std::string describe_live_trigger(const LiveTrigger& event) {
    using L = LiveTrigger;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, L::Gift>) {
                return viewer_name(e.gift.user) + " : " + e.gift.name + " \u00D7" +
                       std::to_string(e.gift.combo_total);
            } else if constexpr (std::is_same_v<T, L::Comment>) {
                return viewer_name(e.user) + " : « " + e.text + " »";
            } else if constexpr (std::is_same_v<T, L::Likes>) {
                return viewer_name(e.user) + " : " + std::to_string(e.count) + " likes";
            } else if constexpr (std::is_same_v<T, L::Follow>) {
                return viewer_name(e.user) + " suit le live";
            } else if constexpr (std::is_same_v<T, L::Share>) {
                return viewer_name(e.user) + " a partagé";
            } else if constexpr (std::is_same_v<T, L::Join>) {
                return viewer_name(e.user) + " est arrivé";
            } else if constexpr (std::is_same_v<T, L::SuperFan>) {
                return viewer_name(e.user) + " est super fan";
            } else if constexpr (std::is_same_v<T, L::GoalReached>) {
                return "objectif de " + std::to_string(e.goal) + " likes atteint";
            } else if constexpr (std::is_same_v<T, L::GiftGoalReached>) {
                return "objectif de " + std::to_string(e.goal) + " cadeaux atteint";
            } else if constexpr (std::is_same_v<T, L::MetricGoalReached>) {
                return "objectif de " + std::to_string(e.goal) + " " + std::string(unit(e.metric)) +
                       " atteint";
            } else if constexpr (std::is_same_v<T, L::LiveStart>) {
                return "début du live";
            } else if constexpr (std::is_same_v<T, L::LiveEnd>) {
                return "fin du live";
            } else if constexpr (std::is_same_v<T, L::TimerStart>) {
                return "début du timer";
            } else if constexpr (std::is_same_v<T, L::TimerEnd>) {
                return "fin du timer";
            } else if constexpr (std::is_same_v<T, L::ChallengeSuccess>) {
                return "défi réussi (" + std::to_string(e.progress) + " / " +
                       std::to_string(e.goal) + ")";
            } else {
                // The last branch has no type test: an alternative added to LiveTrigger needs a
                // branch above, or it lands here and must have progress and goal to compile.
                return "défi raté (" + std::to_string(e.progress) + " / " + std::to_string(e.goal) +
                       ")";
            }
        },
        event.value);
}

}  // namespace brivol
