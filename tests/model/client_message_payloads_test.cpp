// Requests as the live service receives them, byte for byte: envelopes, steps, live triggers,
// coach settings, pause switches, usage counts, and the exact keys of every record carried.
#include "support/client_message_rows.hpp"

using namespace brivol;
using namespace brivol::json;
using namespace brivol::testing_support;

namespace {

// The keys of a written object, in order.
std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    // Only the top level is read: for {"gifts":[],"counter":{"goal":1}} the result is gifts,
    // counter, and the goal inside stays out of it.
    auto tree = parse(text);
    // Text that doesn't parse, or parses to something other than an object, comes back as one
    // made-up entry holding the text. The caller's comparison then fails and prints what was
    // written, and the empty parse result is never dereferenced.
    if (!tree || tree->kind() != Kind::Object)
        return {"not an object: " + text};
    // The order checks below rest on as_object() giving members in the order they stand in the
    // text. A container that sorted its keys would make the comparisons against declared key order
    // meaningless.
    for (const auto& [k, v] : tree->as_object()) keys.push_back(k);
    return keys;
}

}  // namespace

// The messages as the service receives them, byte for byte.
TEST(ClientMessage, WrittenForms) {
    using M = ClientMessage;
    // Builds the viewer for the trigger rows. Handle "h" and id 7 are fixed, so a row differs only
    // in nickname, avatar and roles. Passing {} for roles leaves every flag false, and the
    // expected text then has no "roles" key at all; one true flag, as in the moderator row, brings
    // out all seven flags.
    const auto user = [](std::string nickname, std::optional<std::string> avatar,
                         ViewerRoles roles) {
        return TriggerUser{nickname, "h", 7, std::move(avatar), roles};
    };
    // Each row pairs a message with its expected text. The text may be a view because the rows use
    // string literals, which live for the whole program; a view of a string built on the spot
    // would dangle.
    struct Case {
        ClientMessage message;
        std::string_view text;
    };
    // Absent optionals have two forms, and the rows fix which one each field uses: copy_from and
    // host are written as null, while weekly_lives and session are left out. A zero is not
    // absence, so Streak{0, 0} still writes "weekly_lives":0. Triggers without fields write only
    // their type; the others put their fields under "data". The lowest 64-bit value is spelled
    // -9223372036854775807 - 1 because 9223372036854775808 doesn't fit a signed 64-bit literal
    // that could then be negated.
    const Case cases[] = {
        {{M::Sync{}}, R"({"type":"sync"})"},
        {{M::Logout{}}, R"({"type":"logout"})"},
        {{M::RegenerateRemoteKey{}}, R"({"type":"regenerate_remote_key"})"},
        {{M::Timer{TimerOp::Reset, 90}}, R"({"type":"timer","op":"reset","seconds":90})"},
        {{M::Timer{TimerOp::Add, 4294967295}},
         R"({"type":"timer","op":"add","seconds":4294967295})"},
        {{M::Counter{CounterOp::Remove, 5}}, R"({"type":"counter","op":"remove","amount":5})"},
        {{M::Counter{CounterOp::Set, -9223372036854775807 - 1}},
         R"({"type":"counter","op":"set","amount":-9223372036854775808})"},
        {{M::Wheel{WheelSpin{0, {"a", "b"}, 1}}},
         R"({"type":"wheel","spin":{"id":0,"labels":["a","b"],"winner":1}})"},
        {{M::RenameProfile{7, "Jeux"}}, R"({"type":"rename_profile","id":7,"name":"Jeux"})"},
        {{M::CreateProfile{"Jeux", std::nullopt}},
         R"({"type":"create_profile","name":"Jeux","copy_from":null})"},
        {{M::Streak{-300, std::nullopt}}, R"({"type":"streak","utc_offset_minutes":-300})"},
        {{M::Streak{0, 0}}, R"({"type":"streak","utc_offset_minutes":0,"weekly_lives":0})"},
        {{M::Connect{}}, R"({"type":"connect"})"},
        {{M::Connect{TikTokSession{"s\"1", "useast2a"}}},
         R"({"type":"connect","session":{"session_id":"s\"1","target_idc":"useast2a"}})"},
        {{M::SignIn{"zoé@exemple.fr", "a\"b\\c\n\x01/"}},
         R"({"type":"sign_in","email":"zoé@exemple.fr","password":"a\"b\\c\n\u0001/"})"},
        {{M::Stats{StatsQuery{3, std::nullopt, -1, 2}}},
         R"({"type":"stats","query":{"request":3,"host":null,"from":-1,"to":2}})"},
        {{M::Battle{BattleOp::Cancel}}, R"({"type":"battle","op":"cancel"})"},
        {{M::Poll{PollOp::Stop}}, R"({"type":"poll","op":"stop"})"},
        {{M::Challenge{ChallengeOp::Cancel}}, R"({"type":"challenge","op":"cancel"})"},
        {{M::CoachDismiss{1, NoteResponse::NotShown}},
         R"({"type":"coach_dismiss","id":1,"response":"not_shown"})"},
        {{M::MarkAlertsRead{}}, R"({"type":"mark_alerts_read","keys":[]})"},
        {{M::ForgetViewers{ForgetRule{ForgetRule::Fewest{3}}, true}},
         R"({"type":"forget_viewers","rule":{"type":"fewest","count":3},"confirm":true})"},
        {{M::SaveMetricGoal{GoalMetric::Shares, {}}},
         R"({"type":"save_metric_goal","metric":"shares","settings":{"design":"classic")"},
        // Coach settings and pause switches.
        {{M::SaveCoach{
             CoachSettings{true, Sensitivity::Balanced, {NoteGroup::People, NoteGroup::Records}}}},
         R"({"type":"save_coach","settings":{"open_with_live":true,"sensitivity":"balanced","off":["people","records"]}})"},
        {{M::CoachSimulate{42, CoachSettings{false, Sensitivity::Fewer, {}}}},
         R"({"type":"coach_simulate","live_id":42,"settings":{"open_with_live":false,"sensitivity":"fewer","off":[]}})"},
        {{M::SaveCoach{CoachSettings{false,
                                     Sensitivity::More,
                                     {NoteGroup::People, NoteGroup::Gifts, NoteGroup::Rhythm,
                                      NoteGroup::Records, NoteGroup::Gifts}}}},
         R"({"type":"save_coach","settings":{"open_with_live":false,"sensitivity":"more","off":["people","gifts","rhythm","records","gifts"]}})"},
        {{M::SetControls{LiveControls{true, false, false}}},
         R"({"type":"set_controls","controls":{"actions_paused":true,"tts_paused":false,"alerts_paused":false}})"},
        {{M::SetControls{}},
         R"({"type":"set_controls","controls":{"actions_paused":false,"tts_paused":false,"alerts_paused":false}})"},
        // Live triggers of the simulation.
        {{M::Simulate{LiveTrigger{LiveTrigger::LiveStart{}}}},
         R"({"type":"simulate","trigger":{"type":"live_start"}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::LiveEnd{}}}},
         R"({"type":"simulate","trigger":{"type":"live_end"}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::TimerStart{}}}},
         R"({"type":"simulate","trigger":{"type":"timer_start"}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::TimerEnd{}}}},
         R"({"type":"simulate","trigger":{"type":"timer_end"}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::GoalReached{500, 512}}}},
         R"({"type":"simulate","trigger":{"type":"goal_reached","data":{"goal":500,"value":512}}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::GiftGoalReached{-1, 0}}}},
         R"({"type":"simulate","trigger":{"type":"gift_goal_reached","data":{"goal":-1,"value":0}}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::MetricGoalReached{GoalMetric::Follows, 100, 100}}}},
         R"({"type":"simulate","trigger":{"type":"metric_goal_reached","data":{"metric":"follows","goal":100,"value":100}}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::ChallengeFail{3, 5}}}},
         R"({"type":"simulate","trigger":{"type":"challenge_fail","data":{"progress":3,"goal":5}}})"},
        {{M::Simulate{LiveTrigger{
             LiveTrigger::ChallengeSuccess{18446744073709551615u, 18446744073709551615u}}}},
         R"({"type":"simulate","trigger":{"type":"challenge_success","data":{"progress":18446744073709551615,"goal":18446744073709551615}}})"},
        {{M::Simulate{
             LiveTrigger{LiveTrigger::Gift{GiftTrigger{user("Zoé", std::nullopt, {}), 5655, "Rose",
                                                       1, 4294967295, 4294967295, true, false}}}}},
         R"({"type":"simulate","trigger":{"type":"gift","data":{"user":{"nickname":"Zoé","handle":"h","user_id":7,"avatar":null},"gift_id":5655,"name":"Rose","diamonds":1,"new_gifts":4294967295,"combo_total":4294967295,"streakable":true,"combo_ended":false}}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::Comment{
             user("a", "https://x/a.png", {.moderator = true}), "a \"b\"\\\n"}}}},
         R"({"type":"simulate","trigger":{"type":"comment","data":{"user":{"nickname":"a","handle":"h","user_id":7,"avatar":"https://x/a.png","roles":{"follower":false,"friend":false,"subscriber":false,"moderator":true,"fan_club":false,"gift_giver":false,"donor":false}},"text":"a \"b\"\\\n"}}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::Comment{user("", std::nullopt, {}), ""}}}},
         R"({"type":"simulate","trigger":{"type":"comment","data":{"user":{"nickname":"","handle":"h","user_id":7,"avatar":null},"text":""}}})"},
        {{M::Simulate{LiveTrigger{
             LiveTrigger::Likes{user("a", std::nullopt, {}), -3, -9223372036854775807 - 1}}}},
         R"({"type":"simulate","trigger":{"type":"likes","data":{"user":{"nickname":"a","handle":"h","user_id":7,"avatar":null},"count":-3,"total":-9223372036854775808}}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::Follow{user("a", std::nullopt, {})}}}},
         R"({"type":"simulate","trigger":{"type":"follow","data":{"user":{"nickname":"a","handle":"h","user_id":7,"avatar":null}}}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::Share{user("a", std::nullopt, {})}}}},
         R"({"type":"simulate","trigger":{"type":"share","data":{"user":{"nickname":"a","handle":"h","user_id":7,"avatar":null}}}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::Join{user("a", std::nullopt, {})}}}},
         R"({"type":"simulate","trigger":{"type":"join","data":{"user":{"nickname":"a","handle":"h","user_id":7,"avatar":null}}}})"},
        {{M::Simulate{LiveTrigger{LiveTrigger::SuperFan{user("a", std::nullopt, {})}}}},
         R"({"type":"simulate","trigger":{"type":"super_fan","data":{"user":{"nickname":"a","handle":"h","user_id":7,"avatar":null}}}})"},
        // Last person and usage counts.
        {{M::SaveLastPerson{LastPerson::SuperFan, {}}},
         R"({"type":"save_last_person","person":"super_fan","settings":{)"},
        {{M::SaveLastPerson{LastPerson::Comment, {}}},
         R"({"type":"save_last_person","person":"comment","settings":{)"},
        {{M::Usage{}}, R"({"type":"usage","events":{}})"},
        {{M::Usage{{{"b", 1}, {"a", 2}}}}, R"({"type":"usage","events":{"a":2,"b":1}})"},
        {{M::Usage{{{"z", 0}, {"y", 4294967295}}}},
         R"({"type":"usage","events":{"y":4294967295,"z":0}})"},
    };
    for (const auto& c : cases) {
        // Names the row in the output of any failure below, which otherwise would point only at
        // the same few lines for every row.
        SCOPED_TRACE(c.text);
        // The ending of the expected text picks the comparison: text closing with } must match in
        // full, anything else only as a prefix. A prefix row must therefore not end in }, as with
        // "settings":{ in the last person rows, or it would be compared as a whole message and
        // fail.
        const std::string written = ClientMessage_to_json(c.message);
        // A few rows give the beginning only: the rest is a whole settings record.
        if (c.text.ends_with('}'))
            EXPECT_EQ(written, c.text);
        else
            EXPECT_TRUE(written.starts_with(c.text)) << written;
        // Reading back uses the written text and not the expected one, since the prefix rows hold
        // incomplete JSON that could not be parsed.
        auto back = ClientMessage_from_json(written);
        // ASSERT stops the whole test here, so the rows after a failing one are not run. It has to
        // stop, because the next line dereferences the result.
        ASSERT_TRUE(back) << back.error().message;
        // Equality after the round trip covers what the text alone can't show: an omitted
        // weekly_lives must read back as absent and not as 0, and the second "gifts" in the off
        // list must survive. The challenge_success row holds 18446744073709551615, which a double
        // can't represent, so a reader going through floating point would fail here.
        EXPECT_EQ(*back, c.message);
    }
}

// The usage counts follow the byte order of their names, whatever order they were given in.
TEST(ClientMessage, UsageNamesInByteOrder) {
    // The names are added out of order on purpose for this check, so the expected order can't come
    // from insertion.
    ClientMessage::Usage usage;
    // The mix covers the empty name, a name that is the start of another ("a" and "ab"), both
    // letter cases, punctuation on either side of the digits, characters that need escaping, and
    // names of two and four UTF-8 bytes. The escaped bytes F0 9F 98 80 are the 😀 of the expected
    // text.
    for (std::string name : {"b", "a", "", "ab", "Ab", "_x", "9", ":", "-", ".", "A", "é", "z",
                             "\xF0\x9F\x98\x80", "q\"\\\n"})
        usage.events[name] = 1;
    EXPECT_EQ(
        ClientMessage_to_json({usage}),
        R"({"type":"usage","events":{"":1,"-":1,".":1,"9":1,":":1,"A":1,"Ab":1,"_x":1,"a":1,"ab":1,"b":1,"q\"\\\n":1,"z":1,"é":1,"😀":1}})");
    // A name given twice keeps its last count.
    EXPECT_EQ(relayed(R"({"type":"usage","events":{"a":1,"a":5}})"),
              R"({"type":"usage","events":{"a":5}})");
}

// A saved action with its trigger and every kind of step, nested at any depth.
TEST(ClientMessage, SavedActionWritten) {
    using S = Step;
    // Fields not set below still appear in the expected text with their defaults: enabled true,
    // min_diamonds 1, once_per_combo false, queued false, cooldown_secs 0. Changing one of those
    // defaults breaks this test even if the writer is untouched.
    Action action;
    action.id = "a1";
    action.name = "Rose \"x\"";
    // The kind doesn't filter the other trigger fields: a challenge_fail trigger still writes its
    // gift, comment and viewer conditions.
    action.trigger.kind = TriggerKind::ChallengeFail;
    action.trigger.gift = GiftMatch::Any;
    action.trigger.comment = TextMatch::Any;
    action.trigger.who = UserMatch::Only;
    action.trigger.groups = {ViewerGroup::Subscriber, ViewerGroup::Moderator};
    // A slice may carry no step. "d" shows that case, written as "step":null, and "e" carries one.
    // The same wheel is used twice below, once directly in the list and once inside a random step
    // inside another wheel, so both places must give identical text.
    Step wheel{S::Wheel{{WheelSlice{"d", std::nullopt}, WheelSlice{"e", Step{S::RunAction{"f"}}}}}};
    // Besides one plain step of each sort, the list has the edges: a random step with no choices,
    // which writes [], volumes 0 and 255, a hold of 4294967295 ms with 0 repeats, and an empty key
    // combination. They must come out unchanged, neither clamped nor dropped. The three Minecraft
    // commands stay one string, with their line breaks escaped as \n.
    action.steps = {
        Step{S::Sound{"a", 80, true}},
        Step{S::Key{KeyCombo{"b", true, false, false, "c"}, 50, 2}},
        Step{S::Random{{Step{S::Timer{TimerOp::Add, 30}}, Step{S::Counter{CounterOp::Set, -3}}}}},
        wheel,
        Step{S::Delay{500}},
        Step{S::Webhook{"g"}},
        Step{S::Minecraft{"say 1\nsay 2\nsay 3"}},
        Step{S::Random{{}}},
        Step{S::Wheel{{WheelSlice{"r", Step{S::Random{{wheel}}}}}}},
        Step{S::Sound{"", 255, false}},
        Step{S::Sound{"", 0, false}},
        Step{S::Key{KeyCombo{}, 4294967295, 0}},
    };
    // An empty folder name is written as "folder":"" and not left out.
    action.folder = "";
    // The adjacent literals join into one text with nothing between them, so each piece carries
    // its own trailing comma. The last step has none, and the piece after it closes the steps
    // list. A step added at the end needs the comma moved accordingly.
    EXPECT_EQ(
        ClientMessage_to_json({ClientMessage::SaveAction{action}}),
        R"({"type":"save_action","action":{"id":"a1","name":"Rose \"x\"","enabled":true,"trigger":{"kind":"challenge_fail","gift":"any","gift_ids":[],"min_diamonds":1,"once_per_combo":false,"comment":"any","text":"","who":"only","groups":["subscriber","moderator"],"users":[]},"steps":[)"
        R"({"type":"sound","sound":"a","volume":80,"wait":true},)"
        R"({"type":"key","key":{"code":"b","ctrl":true,"shift":false,"alt":false,"label":"c"},"hold_ms":50,"repeat":2},)"
        R"({"type":"random","choices":[{"type":"timer","op":"add","seconds":30},{"type":"counter","op":"set","amount":-3}]},)"
        R"({"type":"wheel","slices":[{"label":"d","step":null},{"label":"e","step":{"type":"run_action","action":"f"}}]},)"
        R"({"type":"delay","ms":500},{"type":"webhook","url":"g"},)"
        R"({"type":"minecraft","commands":"say 1\nsay 2\nsay 3"},)"
        R"({"type":"random","choices":[]},)"
        R"({"type":"wheel","slices":[{"label":"r","step":{"type":"random","choices":[{"type":"wheel","slices":[{"label":"d","step":null},{"label":"e","step":{"type":"run_action","action":"f"}}]}]}}]},)"
        R"({"type":"sound","sound":"","volume":255,"wait":false},)"
        R"({"type":"sound","sound":"","volume":0,"wait":false},)"
        R"({"type":"key","key":{"code":"","ctrl":false,"shift":false,"alt":false,"label":""},"hold_ms":4294967295,"repeat":0})"
        R"(],"queued":false,"cooldown_secs":0,"folder":""}})");

    // Every viewer group, repeats kept, in stored order.
    action.steps.clear();
    // Follower stands twice and the order follows no sorting, so a writer that went through a set,
    // or through one flag for each group, would lose the repeat or the order.
    action.trigger.groups = {ViewerGroup::Moderator,  ViewerGroup::Friend,   ViewerGroup::FanClub,
                             ViewerGroup::Subscriber, ViewerGroup::Follower, ViewerGroup::Donor,
                             ViewerGroup::List,       ViewerGroup::Follower};
    const std::string written = ClientMessage_to_json({ClientMessage::SaveAction{action}});
    // The fragment starts at "who" and runs on to "queued", which also pins the empty users and
    // steps lists as [] in their places. Only this stretch matters here, as the rest of the action
    // is compared in full above.
    EXPECT_NE(
        written.find(
            R"(,"who":"only","groups":["moderator","friend","fan_club","subscriber","follower","donor","list","follower"],"users":[]},"steps":[],"queued")"),
        std::string::npos)
        << written;
    auto back = ClientMessage_from_json(written);
    // Stops the test on a failed read, since the next line goes through the result.
    ASSERT_TRUE(back) << back.error().message;
    // std::get throws if the text was read back as another kind of message, so a wrong type fails
    // here too, before the actions are compared. The comparison includes the repeated follower.
    EXPECT_EQ(std::get<ClientMessage::SaveAction>(back->value).action, action);
}

// Each record a request carries writes exactly these keys, in this order.
TEST(ClientMessage, PayloadRecordKeys) {
    // Turns a space-separated line into the list of expected keys. Where a list spans several
    // literals, each piece but the last must end in a space: without it "number_color " and
    // "label_color" would merge into one name, number_colorlabel_color.
    const auto K = words;
    // Unlike the rows of the written forms, the text is an owned string: to_json builds it on the
    // spot, and a view of it would dangle once the row was made.
    struct Case {
        std::string_view name;
        std::string text;
        std::vector<std::string> keys;
    };
    ScreenAlertSettings alerts;
    // Holds text that must not reach the service. The expected keys below have no gift_text, so
    // writing it would show up as an extra key. Giving it a value matters: a writer that skipped
    // the field only when empty would otherwise pass.
    alerts.gift_text = "never written";
    ModeratorAccess access;
    // Most records are written from their defaults, so absent optionals must still show their
    // keys. TextBox, GiftPicture, GiftGrid, Media and Shape are wrapped in Content, which puts
    // "type" first. TriggerUser has two rows because its keys depend on the value: four without
    // any role, five once donor is set. ForgetRule's second key depends on the rule chosen: days
    // here for AbsentFor, count for Fewest in the written forms.
    const Case cases[] = {
        {"LikeCounterSettings", to_json(LikeCounterSettings{}),
         K("design label show_label icon icon_color number_format font weight number_color "
           "label_color outline outline_color shadow background background_color "
           "background_opacity radius layout animation count_up goal goal_mode goal_add "
           "goal_multiplier goal_list show_goal show_bar bar_color celebrate separator uppercase "
           "show_percent finish")},
        {"TopDonorsSettings", to_json(TopDonorsSettings{}),
         K("design places title show_title show_avatars show_coins number_format show_challenge "
           "show_empty crown medals font weight uppercase text_color accent_color outline "
           "outline_color shadow background background_color background_opacity radius animate "
           "celebrate finish")},
        {"GiftGoalSettings", to_json(GiftGoalSettings{}), K("gifts counter")},
        {"ScoreSettings", to_json(ScoreSettings{}),
         K("duration_secs show_neighbors top_count score_cooldown_secs top_cooldown_secs font "
           "text_color accent_color background background_color background_opacity radius finish")},
        {"PointsSettings", to_json(PointsSettings{}),
         K("per_coin heart presence comment comments_max likes_per_point likes_max share "
           "shares_max follow subscribe podium")},
        {"TimerSettings", to_json(TimerSettings{}),
         K("design label show_label show_icon font weight uppercase text_color accent_color "
           "outline outline_color shadow background background_color background_opacity radius "
           "warn_seconds warn_color show_changes finish")},
        {"ScreenAlertSettings", to_json(alerts),
         K("gifts min_coins follows shares super_fans gift gift_alerts follow share super_fan "
           "seconds design text_place visual_size font text_color accent_color background_color "
           "background_opacity radius finish")},
        {"AlertContent", to_json(AlertContent{}), K("text visual sound volume until_end")},
        {"AlertVisual", to_json(AlertVisual{}), K("asset kind width height")},
        {"GiftAlert", to_json(GiftAlert{}), K("gifts from_coins content")},
        {"BattleSettings", to_json(BattleSettings{}),
         K("title teams duration_secs count font text_color background_color background_opacity "
           "finish")},
        {"BattleTeam", to_json(BattleTeam{}), K("name color gifts")},
        {"ChallengeSettings", to_json(ChallengeSettings{}),
         K("title metric goal gifts duration_secs reward success_text fail_text font text_color "
           "accent_color background_color background_opacity finish")},
        {"AutoclickSettings", to_json(AutoclickSettings{}), K("enabled sensitivity pause_minutes")},
        {"GiftAnimSettings", to_json(GiftAnimSettings{}), K("off")},
        {"RotationSettings", to_json(RotationSettings{}), K("name items seconds transition")},
        {"ExtraRotation", to_json(ExtraRotation{}), K("id settings")},
        {"CounterSettings", to_json(CounterSettings{}),
         K("design label show_label separator show_goal goal plus_sign font weight uppercase "
           "label_color number_color sign_colors positive_color negative_color accent_color "
           "outline outline_color shadow background background_color background_opacity radius "
           "animate show_changes celebrate step finish")},
        {"WheelSettings", to_json(WheelSettings{}),
         K("title palette font accent_color show_result")},
        {"BestGiftSettings", to_json(BestGiftSettings{}),
         K("design title show_title show_avatar show_price number_format empty_text font weight "
           "uppercase text_color accent_color outline outline_color shadow background "
           "background_color background_opacity radius animate finish")},
        {"ContestSettings", to_json(ContestSettings{}),
         K("period starts_at ends_at days show_countdown board")},
        {"ModeratorAccess", to_json(access),
         K("enabled pause_tts skip_speech pause_actions clear_queue actions action_ids "
           "pause_alerts counter_step counter_set timer_add timer_change battle_start battle_end "
           "challenge_start challenge_cancel battle_setup challenge_setup poll_run poll_setup top "
           "activity")},
        {"JarSettings", to_json(JarSettings{}),
         K("title show_title goal show_count number_format font text_color accent_color jar_color "
           "finish")},
        {"PollSettings", to_json(PollSettings{}),
         K("question options duration_secs font text_color accent_color background_color "
           "background_opacity finish")},
        {"ForgetRule", to_json(ForgetRule{ForgetRule::AbsentFor{4}}), K("type days")},
        {"Design", to_json(Design{}), K("id name width height background elements")},
        {"Element", to_json(Element{}),
         K("id name x y w h rotation opacity hidden locked animation content")},
        {"TextBox", to_json(Content{TextBox{}}), K("type text style")},
        {"GiftPicture", to_json(Content{GiftPicture{}}), K("type gift_id outline still")},
        {"GiftGrid", to_json(Content{GiftGrid{}}),
         K("type items columns gift_size gap_x gap_y overlap style folder gift_outline "
           "text_animation still_gifts")},
        {"Media", to_json(Content{Media{}}), K("type asset kind fit radius stroke outline")},
        {"Shape", to_json(Content{brivol::Shape{}}), K("type shape fill stroke radius shadow")},
        {"GridItem", to_json(GridItem{}), K("gift_id text color dx dy hidden gift label style")},
        {"PartTweak", to_json(PartTweak{}), K("dx dy scale rotation hidden animation outline")},
        {"TextStyle", to_json(TextStyle{}),
         K("font weight size fill stroke shadow align uppercase italic letter_spacing "
           "line_height")},
        {"Fill", to_json(Fill{}), K("kind color color2 angle opacity")},
        {"Stroke", to_json(Stroke{}), K("width color")},
        {"Shadow", to_json(Shadow{}), K("enabled color opacity blur x y")},
        {"Animation", testing_support::written<Animation>([](auto& a) { a.motion = Motion::Spin; }),
         K("motions speed delay_tenths stagger")},
        {"Action", to_json(Action{}),
         K("id name enabled trigger steps queued cooldown_secs folder")},
        {"Trigger", to_json(Trigger{}),
         K("kind gift gift_ids min_diamonds once_per_combo comment text who groups users")},
        {"TriggerUser without roles", to_json(TriggerUser{}), K("nickname handle user_id avatar")},
        {"TriggerUser",
         testing_support::written<TriggerUser>([](auto& u) { u.roles.donor = true; }),
         K("nickname handle user_id avatar roles")},
        {"ViewerRoles", to_json(ViewerRoles{}),
         K("follower friend subscriber moderator fan_club gift_giver donor")},
        {"GiftTrigger", to_json(GiftTrigger{}),
         K("user gift_id name diamonds new_gifts combo_total streakable combo_ended")},
        {"StatsQuery", to_json(StatsQuery{}), K("request host from to")},
        {"WheelSpin", to_json(WheelSpin{}), K("id labels winner")},
        {"TikTokSession", to_json(TikTokSession{}), K("session_id target_idc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole lists catches a missing key, an extra one and a changed order alike. The
        // full text is printed with a failure, since the key lists alone don't show the values.
        EXPECT_EQ(keys_of(c.text), c.keys) << c.text;
    }
}

// Values written in full: null where an optional part is absent, empty lists, signs, limits.
TEST(ClientMessage, PayloadValuesWrittenInFull) {
    // Stays at its defaults for now; the two checks that follow use a message of default settings,
    // and the changes to this object come after them.
    LikeCounterSettings counter;
    // This prefix and the suffix checked next pin the default values at both ends of the record
    // without repeating its middle. The two braces that end the suffix close the settings and then
    // the message.
    EXPECT_TRUE(
        with_default<LikeCounterSettings>("save_like_counter")
            .starts_with(
                R"({"type":"save_like_counter","settings":{"design":"classic","label":"Likes","show_label":true,"icon":"heart","icon_color":"#FF3B6B",)"));
    EXPECT_TRUE(with_default<LikeCounterSettings>("save_like_counter")
                    .ends_with(R"(,"uppercase":false,"show_percent":true,"finish":"flat"}})"));
    // A negative goal is kept as it is, not raised to zero.
    counter.goal = -5;
    counter.background_opacity = 255;
    counter.label = "a\"b\\c\nd\x01é/";
    // Emptied explicitly, so the check for [] doesn't depend on what the default list holds.
    counter.goal_list.clear();
    // Written only after all four changes, since the checks below read this one text.
    const std::string text = to_json(counter);
    EXPECT_NE(text.find(R"("label":"a\"b\\c\nd\u0001é/")"), std::string::npos);
    // The quotes around the key and the comma after the value make the match exact: goal_mode
    // can't match, nor could a value such as -50.
    EXPECT_NE(text.find(R"("goal":-5,)"), std::string::npos);
    EXPECT_NE(text.find(R"("background_opacity":255,)"), std::string::npos);
    EXPECT_NE(text.find(R"("goal_list":[],)"), std::string::npos);

    // Permissions left unset must be written as null. Leaving the key out would be a different
    // message, even if it also meant that nothing was chosen.
    const std::string access = to_json(ModeratorAccess{});
    for (auto key : {"challenge_start", "challenge_cancel", "battle_setup", "challenge_setup",
                     "poll_run", "poll_setup"})
        EXPECT_NE(access.find("\"" + std::string(key) + "\":null"), std::string::npos) << key;
    // Both absent parts are searched as one fragment, which also checks that sound directly
    // follows visual.
    const std::string alert = to_json(AlertContent{});
    EXPECT_NE(alert.find(R"("visual":null,"sound":null,)"), std::string::npos) << alert;

    // Only the opening bracket is checked, so podium must be a list but its length and contents
    // are left open.
    EXPECT_EQ(to_json(PointsSettings{}).find(R"("podium":[)") != std::string::npos, true);
    // A text that fails to parse gives one entry from keys_of, so it can't pass for the nine keys
    // expected here.
    EXPECT_EQ(keys_of(to_json(BattleSettings{})).size(), 9u);
    // Kind must be the first key and hold a string; which string is the default is left open.
    EXPECT_EQ(to_json(Fill{}).starts_with(R"({"kind":")"), true);

    GiftGrid grid;
    // Adds an item so that the grid has at least one, because the next checks look at fields
    // inside an item.
    grid.items.push_back(GridItem{});
    const std::string grid_text = to_json(Content{grid});
    EXPECT_NE(grid_text.find(R"("folder":null,)"), std::string::npos) << grid_text;
    // The closing brace tells the two style keys apart. An item ends with its style, while the
    // grid's own style is followed by folder, so only an item can match.
    EXPECT_NE(grid_text.find(R"("style":null})"), std::string::npos) << grid_text;
    // Animation and outline are the last two keys of a PartTweak, so this finds an untouched tweak
    // inside the item, with both written as null.
    EXPECT_NE(grid_text.find(R"("animation":null,"outline":null})"), std::string::npos)
        << grid_text;

    // Three values a writer might wrongly clamp or drop: a position left of the origin, a negative
    // rotation and a zero opacity.
    Element element;
    element.x = -40;
    element.rotation = -15;
    element.opacity = 0;
    const std::string element_text = to_json(element);
    EXPECT_NE(element_text.find(R"("x":-40,)"), std::string::npos);
    // Opacity 0 has to be written and not skipped as if it were unset. Searching it together with
    // rotation also fixes that the two stand side by side.
    EXPECT_NE(element_text.find(R"("rotation":-15,"opacity":0,)"), std::string::npos);
    // The default animation has no motions and is still written, with an empty list.
    EXPECT_NE(element_text.find(R"("motions":[],)"), std::string::npos);
    // No comma follows the bracket in the fragment because elements is the last key of a Design.
    EXPECT_NE(to_json(Design{}).find(R"("elements":[])"), std::string::npos);
}
