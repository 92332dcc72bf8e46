/*
 * Pins the exact French texts shown for actions, steps and live events, and the helpers beneath
 * them: Unicode case, digit grouping, label cleaning and durations. Most tests run a table of
 * inputs against whole strings, so a different space or dash is a failure. The texts nest: an
 * action without a name of its own is shown as its trigger's text, an arrow and the short text of
 * its first step. Accented literals stand in the source as they are, so it has to be compiled as
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "rules/action_texts.hpp"
#include "rules/triggers.hpp"
#include "text.hpp"

using namespace brivol;

namespace {

// The no-break space between groups of digits looks like a plain one, so it is named here to stay
// visible in the expected texts.
const std::string nbsp = "\u00A0";
// Not the ASCII hyphen: step texts use this sign, while format_number puts a plain "-" before
// negative numbers.
const std::string minus = "\u2212";

// Its short text is "pause", without any number, so the display name cases differ by their
// trigger, name or count of steps.
Step delay() {
    return Step{Step::Delay{10}};
}

// With the name left empty, display_name has to compose one from the trigger and the steps; a few
// cases pass a name to test when it wins.
Action unnamed(TriggerKind kind, std::vector<Step> steps, std::string name = "") {
    Action action;
    action.name = std::move(name);
    action.trigger.kind = kind;
    action.steps = std::move(steps);
    return action;
}

}  // namespace

TEST(ActionTexts, UnicodeCase) {
    struct Case {
        std::string text, lower, upper;
    };
    // Case changes may alter the length: "ß" becomes two letters in upper case, and "İ" becomes
    // "i" plus a combining dot in lower case. Code that maps one character to one character, or
    // writes into a buffer of the input's size, would fail here.
    const Case cases[] = {
        {"ÉTÉ", "été", "ÉTÉ"},
        {"straße", "straße", "STRASSE"},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", "\u039f\u0394\u039f\u03a3"},
        {"\u03a3\u0391 \u039f\u03a3 \u0391", "\u03c3\u03b1 \u03bf\u03c2 \u03b1",
         "\u03a3\u0391 \u039f\u03a3 \u0391"},  // final sigma only at a word's end
        {"İ", "i\u0307", "İ"},
        {"ok\xff", "ok\xff", "OK\xff"},  // malformed bytes kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_unicode_lower(c.text), c.lower);
        EXPECT_EQ(to_unicode_upper(c.text), c.upper);
    }
    // Only the first character changes, by its full mapping: "ß" gives "SS" and the "a" after it
    // stays small.
    EXPECT_EQ(capitalized("ßa"), "SSa");
    EXPECT_EQ(capitalized("été"), "Été");
    EXPECT_EQ(capitalized(""), "");
}

TEST(ActionTexts, FormatNumber) {
    struct Case {
        std::int64_t n;
        std::string text;
    };
    // 999 and 1000 lie on either side of the first separator. The smallest int64 has no positive
    // counterpart, so negating it to obtain its digits would overflow.
    const Case cases[] = {
        {0, "0"},
        {100, "100"},
        {999, "999"},
        {1000, "1" + nbsp + "000"},
        {1000000, "1" + nbsp + "000" + nbsp + "000"},
        {1234567, "1" + nbsp + "234" + nbsp + "567"},
        {-1, "-1"},
        {-1000, "-1" + nbsp + "000"},
        {-12345, "-12" + nbsp + "345"},
        {std::numeric_limits<std::int64_t>::min(), "-9" + nbsp + "223" + nbsp + "372" + nbsp +
                                                       "036" + nbsp + "854" + nbsp + "775" + nbsp +
                                                       "808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(format_number(c.n), c.text);
    }
}

TEST(ActionTexts, CleanLabelAndDuration) {
    // Labels hold at most 24 characters.
    EXPECT_EQ(clean_label(std::string(30, 'a')), std::string(24, 'a'));
    EXPECT_EQ(clean_label("a\tb"), "ab");
    // Trimming comes after the cut: the space and 24 letters make 25 characters, the cut leaves
    // the space and 23 letters, and the trim leaves 23.
    EXPECT_EQ(clean_label(" " + std::string(24, 'b')), std::string(23, 'b'));
    // U+0085 is a control character of two bytes in UTF-8, so the cleaning has to work on
    // characters, not bytes.
    EXPECT_EQ(clean_label("\u0085é"), "é");
    // Control characters go before the cut; otherwise the first 24 would use up the whole length
    // and the "x" would be lost.
    EXPECT_EQ(clean_label(std::string(30, '\x01') + "x"), "x");
    struct Case {
        std::uint32_t seconds;
        std::string text;
    };
    // Parts that are zero are left out, even in the middle: 3601 is 1 h, 0 min and 1 s, shown as
    // "1 h 1 s". Only a total of zero shows "0 s".
    const Case cases[] = {{0, "0 s"},
                          {59, "59 s"},
                          {60, "1 min"},
                          {90, "1 min 30 s"},
                          {3599, "59 min 59 s"},
                          {3600, "1 h"},
                          {3601, "1 h 1 s"},
                          {3661, "1 h 1 min 1 s"},
                          {7260, "2 h 1 min"},
                          {7320, "2 h 2 min"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(describe_duration(c.seconds), c.text);
    }
}

TEST(ActionTexts, StepShortTexts) {
    // The flags are Ctrl, Shift and Alt in that order, and the last string is the label shown.
    // Without a label the key's code is shown instead; without a code the text is just "touche",
    // even where a modifier and a label are set.
    KeyCombo ctrl_alt{"KeyA", true, false, true, "A"};
    struct Case {
        Step step;
        std::string text;
    };
    // Only the last extension of a sound is dropped, so "my.jingle.wav" keeps its first dot. A
    // timer reset ignores the seconds it carries: 30 still gives "timer à 0". A random step with
    // one choice reads as that choice, through nested levels too; two are joined by "ou", and five
    // are only counted.
    const Case cases[] = {
        {Step{Step::Sound{"applause.mp3", 100, false}}, "son « applause »"},
        {Step{Step::Sound{"my.jingle.wav", 100, false}}, "son « my.jingle »"},
        {Step{Step::Sound{"bruit", 100, false}}, "son « bruit »"},
        {Step{Step::Sound{"", 100, false}}, "son"},
        {Step{Step::Key{KeyCombo{"KeyA", false, false, false, ""}, 0, 0}}, "touche KeyA"},
        {Step{Step::Key{ctrl_alt, 0, 0}}, "touche Ctrl + Alt + A"},
        {Step{Step::Key{KeyCombo{"", true, false, false, "x"}, 0, 0}}, "touche"},
        {Step{Step::Key{KeyCombo{"F5", true, true, false, "F5"}, 0, 0}}, "touche Ctrl + Maj + F5"},
        {Step{Step::Webhook{"https://x"}}, "webhook"},
        {delay(), "pause"},
        {Step{Step::Timer{TimerOp::Reset, 30}}, "timer à 0"},
        {Step{Step::Timer{TimerOp::Set, 0}}, "timer à 0"},
        {Step{Step::Timer{TimerOp::Set, 90}}, "timer à 1 min 30 s"},
        {Step{Step::Timer{TimerOp::Remove, 3600}}, "timer " + minus + "1 h"},
        {Step{Step::Timer{TimerOp::Add, 61}}, "timer +1 min 1 s"},
        {Step{Step::Counter{CounterOp::Set, -1500}}, "compteur à " + minus + "1" + nbsp + "500"},
        {Step{Step::Counter{CounterOp::Set, 1500}}, "compteur à 1" + nbsp + "500"},
        {Step{Step::Counter{CounterOp::Add, -5}}, "compteur +-5"},
        {Step{Step::Counter{CounterOp::Remove, 5}}, "compteur " + minus + "5"},
        {Step{Step::Random{}}, "au hasard"},
        {Step{Step::Random{{delay(), Step{Step::Webhook{""}}}}}, "pause ou webhook"},
        {Step{Step::Random{{delay(), delay(), delay(), delay(), delay()}}}, "au hasard parmi 5"},
        {Step{Step::Random{{Step{Step::Random{{delay()}}}}}}, "pause"},
        {Step{Step::RunAction{"a"}}, "une autre action"},
        {Step{Step::Wheel{}}, "roue aléatoire"},
        {Step{Step::Minecraft{"say hi"}}, "commande Minecraft"},
    };
    for (const auto& c : cases) {
        // The trace is not unique: two cases expect "timer à 0" and two expect "pause".
        SCOPED_TRACE(c.text);
        EXPECT_EQ(short_text(c.step), c.text);
    }
}

TEST(ActionTexts, DisplayNames) {
    const std::string arrow = " \u2192 ";
    // Follows the first step's text when the action has more steps.
    const std::string more = " \u2026";
    Action comment = unnamed(TriggerKind::Comment, {delay()});
    comment.trigger.comment = TextMatch::Contains;
    // The spaces are there to be trimmed: the name shows « salut ».
    comment.trigger.text = " salut ";
    Action any_comment = comment;
    // The text stays set, to show that it is ignored when any comment matches.
    any_comment.trigger.comment = TextMatch::Any;
    Action join = unnamed(TriggerKind::Join, {delay()});
    join.trigger.who = UserMatch::Only;
    // Of the two users, the name shows the first.
    join.trigger.users = {"lea.martin", "paul"};
    Action join_mods = join;
    // With a group allowed as well, naming one user would mislead, so the text falls back to the
    // bare "Arrivée".
    join_mods.trigger.groups = {ViewerGroup::Moderator};
    Action min_gift = unnamed(TriggerKind::Gift, {delay()});
    min_gift.trigger.gift = GiftMatch::MinDiamonds;
    min_gift.trigger.min_diamonds = 100;
    Action specific = unnamed(TriggerKind::Gift, {delay()});
    specific.trigger.gift = GiftMatch::Specific;
    // Without a lookup the ids have no names, so the table expects the plain "Cadeau".
    specific.trigger.gift_ids = {5655, 1};
    struct Case {
        Action action;
        std::string text;
    };
    // The default name counts as no name, compared after trimming but with its case: "Nouvelle
    // action " is replaced by a composed text, while "nouvelle action" is kept. Other names are
    // shown trimmed. An action without steps ends in "à compléter".
    const Case cases[] = {
        {unnamed(TriggerKind::Follow, {delay()}), "Follow" + arrow + "pause"},
        {unnamed(TriggerKind::Follow, {delay(), delay(), delay()}),
         "Follow" + arrow + "pause" + more},
        {unnamed(TriggerKind::Follow, {}), "Follow" + arrow + "à compléter"},
        {unnamed(TriggerKind::Follow, {delay()}, "Nouvelle action "), "Follow" + arrow + "pause"},
        {unnamed(TriggerKind::Follow, {delay()}, "nouvelle action"), "nouvelle action"},
        {unnamed(TriggerKind::Follow, {delay()}, "  Mon son  "), "Mon son"},
        {comment, "« salut »" + arrow + "pause"},
        {any_comment, "Commentaire" + arrow + "pause"},
        {join, "Arrivée de @lea.martin" + arrow + "pause"},
        {join_mods, "Arrivée" + arrow + "pause"},
        {min_gift, "Cadeau de 100 pièces ou plus" + arrow + "pause"},
        {specific, "Cadeau" + arrow + "pause"},
        {unnamed(TriggerKind::Gift, {delay()}), "Cadeau" + arrow + "pause"},
        {unnamed(TriggerKind::Share, {delay()}), "Partage" + arrow + "pause"},
        {unnamed(TriggerKind::SuperFan, {delay()}), "Super fan" + arrow + "pause"},
        {unnamed(TriggerKind::GoalReached, {delay()}), "Objectif atteint" + arrow + "pause"},
        {unnamed(TriggerKind::GiftGoalReached, {delay()}),
         "Objectif de cadeaux atteint" + arrow + "pause"},
        {unnamed(TriggerKind::CoinGoalReached, {delay()}),
         "Objectif de pièces atteint" + arrow + "pause"},
        {unnamed(TriggerKind::FollowGoalReached, {delay()}),
         "Objectif de follows atteint" + arrow + "pause"},
        {unnamed(TriggerKind::ShareGoalReached, {delay()}),
         "Objectif de partages atteint" + arrow + "pause"},
        {unnamed(TriggerKind::LiveStart, {delay()}), "Début du live" + arrow + "pause"},
        {unnamed(TriggerKind::LiveEnd, {delay()}), "Fin du live" + arrow + "pause"},
        {unnamed(TriggerKind::TimerStart, {delay()}), "Début du timer" + arrow + "pause"},
        {unnamed(TriggerKind::TimerEnd, {delay()}), "Fin du timer" + arrow + "pause"},
        {unnamed(TriggerKind::ChallengeSuccess, {delay()}), "Défi réussi" + arrow + "pause"},
        {unnamed(TriggerKind::ChallengeFail, {delay()}), "Défi raté" + arrow + "pause"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(display_name(c.action), c.text);
    }
    // Knows a single gift; nullopt stands for an id without a name.
    const GiftLookup rose = [](std::int64_t id) -> std::optional<std::string> {
        if (id == 5655)
            return "Rose";
        return std::nullopt;
    };
    // Two ids are listed, 5655 and 1: the first is named and the other is summed up as "et
    // autres".
    EXPECT_EQ(display_name(specific, rose), "Rose et autres" + arrow + "pause");
    // The table above holds copies, so changing this action does not affect its cases.
    specific.trigger.gift_ids = {5655};
    EXPECT_EQ(display_name(specific, rose), "Rose" + arrow + "pause");
    // An id the lookup does not know gives the same text as having no lookup.
    specific.trigger.gift_ids = {7};
    EXPECT_EQ(display_name(specific, rose), "Cadeau" + arrow + "pause");
}

TEST(ActionTexts, LiveEventTexts) {
    using L = LiveTrigger;
    TriggerUser anonymous = sample_viewer();
    // Without a nickname the text falls back to the handle with an @, as the gift case shows.
    anonymous.nickname = "";
    const TriggerUser lea = sample_viewer();
    Trigger challenge_fail;
    // The kind alone is set: the figures in "64 / 100" come from the sample event built for this
    // trigger.
    challenge_fail.kind = TriggerKind::ChallengeFail;
    struct Case {
        LiveTrigger event;
        std::string text;
    };
    // Two differences from the action texts: a comment keeps its outer spaces, and goals are
    // written without digit grouping, as in "10000 likes". For likes, the 15 of this event is
    // shown and not the 300 beside it.
    const Case cases[] = {
        {L{L::Gift{GiftTrigger{anonymous, 5655, "Rose", 1, 1, 5, true, true}}},
         "@lea.martin : Rose \u00D75"},
        {L{L::Comment{lea, " Salut "}}, "Léa Martin : «  Salut  »"},
        {L{L::Likes{lea, 15, 300}}, "Léa Martin : 15 likes"},
        {L{L::Follow{lea}}, "Léa Martin suit le live"},
        {L{L::Share{lea}}, "Léa Martin a partagé"},
        {L{L::Join{lea}}, "Léa Martin est arrivé"},
        {L{L::SuperFan{lea}}, "Léa Martin est super fan"},
        {L{L::GoalReached{10000, 10000}}, "objectif de 10000 likes atteint"},
        {L{L::GiftGoalReached{100, 100}}, "objectif de 100 cadeaux atteint"},
        {L{L::MetricGoalReached{GoalMetric::Coins, 1000, 1000}}, "objectif de 1000 pièces atteint"},
        {L{L::MetricGoalReached{GoalMetric::Follows, 50, 50}}, "objectif de 50 follows atteint"},
        {L{L::MetricGoalReached{GoalMetric::Shares, 20, 20}}, "objectif de 20 partages atteint"},
        {L{L::LiveStart{}}, "début du live"},
        {L{L::LiveEnd{}}, "fin du live"},
        {L{L::TimerStart{}}, "début du timer"},
        {L{L::TimerEnd{}}, "fin du timer"},
        {L{L::ChallengeSuccess{100, 100}}, "défi réussi (100 / 100)"},
        {sample_live_trigger(challenge_fail), "défi raté (64 / 100)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe_live_trigger(c.event), c.text);
    }
}
