// Requests to the live service: read from the interface's text, written as the service receives
// them, the payload records' exact keys, and the reading errors the interface is answered with.
#include "model/client_message.hpp"

#include "json/record.hpp"
#include "record_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace brivol;
using namespace brivol::json;

namespace {

// Read from the interface's text and written for the service, or "ERR " and the reading error.
std::string relayed(std::string_view input) {
    // Both outcomes become one string, so a table row can hold either a written request or an
    // error and be checked by one comparison. A written request begins with `{`, so it can't be
    // mistaken for one with the "ERR " prefix, and check_relays relies on that to tell them apart.
    auto message = ClientMessage_from_json(input);
    // The conditional reads the value only when reading succeeded and the error only when it
    // failed. The text is written from the message that was read, not copied from the input, so
    // key order, spacing and unknown keys of the input don't survive.
    return message ? ClientMessage_to_json(*message) : "ERR " + message.error().message;
}

// Both members own their text. Many rows are put together from temporaries, such as the results of
// with_default and expected_tags, and a view into those would dangle as soon as the row was built.
struct Relay {
    std::string input;
    // The exact text expected from relayed: the whole request as the service receives it, or "ERR
    // " followed by the whole reading error.
    std::string output;
};

// Runs each row through relayed twice where it can. The checks are EXPECTs, which don't return
// from the function, so one wrong row doesn't hide the rows after it.
void check_relays(const std::vector<Relay>& rows) {
    for (const auto& r : rows) {
        // Names the row in a failure: many rows share the same output, so the output alone
        // wouldn't tell which input went wrong.
        SCOPED_TRACE(r.input);
        EXPECT_EQ(relayed(r.input), r.output);
        // What the service receives reads back as the same request.
        if (!r.output.starts_with("ERR ")) {
            // The written form must be a fixed point. For example `["points","zo",10,20]` gives
            // `{"type":"points","query":"zo","offset":10,"limit":20}`, and relaying that text must
            // give it back unchanged. Error rows are left out, since "ERR ..." is no JSON and
            // would only produce another error.
            EXPECT_EQ(relayed(r.output), r.output);
        }
    }
}

// The tags in declaration order, as the unknown-tag error lists them.
const std::vector<std::string_view> tags = {"lookup_profile",
                                            "sign_up",
                                            "forgot_password",
                                            "resend_verification",
                                            "sign_in",
                                            "link_tik_tok",
                                            "logout",
                                            "usage_consent",
                                            "usage",
                                            "delete_account",
                                            "connect",
                                            "disconnect",
                                            "sync",
                                            "save_like_counter",
                                            "save_top_donors",
                                            "save_top_likers",
                                            "save_gift_goal",
                                            "save_score",
                                            "forget_viewers",
                                            "points",
                                            "save_points_settings",
                                            "streak",
                                            "save_timer",
                                            "save_screen_alerts",
                                            "save_battle",
                                            "battle",
                                            "save_challenge",
                                            "challenge",
                                            "simulate",
                                            "end_simulation",
                                            "save_autoclick",
                                            "save_gift_anims",
                                            "save_rotation",
                                            "save_rotations",
                                            "save_metric_goal",
                                            "save_counter",
                                            "counter",
                                            "save_wheel",
                                            "save_best_gift",
                                            "save_best_combo",
                                            "save_contest",
                                            "save_design",
                                            "delete_design",
                                            "timer",
                                            "wheel",
                                            "regenerate_overlay_key",
                                            "create_profile",
                                            "rename_profile",
                                            "delete_profile",
                                            "switch_profile",
                                            "save_action",
                                            "delete_action",
                                            "stats",
                                            "live_detail",
                                            "delete_live",
                                            "alerts",
                                            "absent_donors",
                                            "mark_alerts_read",
                                            "save_coach",
                                            "coach_pause",
                                            "coach_dismiss",
                                            "coach_sync",
                                            "coach_overview",
                                            "coach_feedback",
                                            "coach_simulate",
                                            "regenerate_coach_key",
                                            "regenerate_remote_key",
                                            "save_moderator_access",
                                            "set_controls",
                                            "save_last_gift",
                                            "save_last_follower",
                                            "save_last_person",
                                            "save_coin_jar",
                                            "save_poll",
                                            "poll"};

// The tags that carry no fields. A tag that can carry something doesn't belong here even if its
// shortest form is the tag alone: `connect` may hold a session, so it has rows in
// EveryVariantRelays instead. A new tag goes into `tags` at its declared place, and then either
// here or into a row of that test, but not both.
const std::vector<std::string_view> unit_tags = {"resend_verification",  "logout",
                                                 "disconnect",           "sync",
                                                 "end_simulation",       "regenerate_overlay_key",
                                                 "coach_sync",           "coach_overview",
                                                 "regenerate_coach_key", "regenerate_remote_key"};

// Builds the list that ends an unknown-tag error: "one of `lookup_profile`, `sign_up`, ...
// `poll`". Since ReadingErrors compares it word for word, a tag added, removed or moved in the
// message type must change in `tags` in the same way.
std::string expected_tags() {
    std::string s = "one of ";
    // The first tag gets only its opening backquote and each later one a comma and a space before
    // it, so the list neither starts nor ends with a separator.
    for (std::size_t i = 0; i < tags.size(); ++i)
        s += (i ? ", `" : "`") + std::string(tags[i]) + "`";
    return s;
}

// A request carrying one record with every field at its default, as the service receives it.
template <class T>
std::string with_default(std::string_view tag, std::string_view key = "settings") {
    // The expected record comes from the record's own writer. A row built on this therefore shows
    // that an empty record reads as the defaults and is wrapped under the right tag and key, but
    // it can't notice a wrong key inside the record. PayloadRecordKeys spells those keys out. The
    // key is "settings" unless given, as in `{"type":"save_design","design":{...}}`.
    return R"({"type":")" + std::string(tag) + R"(",")" + std::string(key) + R"(":)" +
           to_json(T{}) + "}";
}
// The input that goes with with_default: a record with no keys, so each field has to come from its
// default. The same `key` must be passed to both, as the "design" and "access" rows do.
std::string empty_record(std::string_view tag, std::string_view key = "settings") {
    // "type" comes last on purpose, as in `{"settings":{},"type":"save_timer"}`: the reader meets
    // the payload before it knows which variant the payload belongs to, and has to keep it until
    // the tag arrives.
    return R"({")" + std::string(key) + R"(":{},"type":")" + std::string(tag) + R"("})";
}

// The keys of a written object, in order.
std::vector<std::string> keys_of(const std::string& text) {
    // Only the outer object's keys are gathered. A nested record shows up as the one key that
    // holds it, which is why PayloadRecordKeys has separate rows for nested records such as
    // AlertVisual, GridItem or Stroke.
    std::vector<std::string> keys;
    auto tree = parse(text);
    // The parse result is tested first, because the kind can be asked only of a tree that exists.
    // Either failure returns a single entry with the text in it, which matches no list of keys and
    // shows the faulty text in the failure message.
    if (!tree || tree->kind() != Kind::Object)
        return {"not an object: " + text};
    for (const auto& [k, v] : tree->as_object()) keys.push_back(k);
    return keys;
}

}  // namespace

// Every variant, read from a form the interface may send (keys in another order, "type" last,
// unknown keys, the array form) and written in the one form the service receives.
TEST(ClientMessage, EveryVariantRelays) {
    // In the array form the tag comes first and the fields follow in the order in which they are
    // written: `["timer","reset",90]` sets op, then seconds. Absent optional fields differ by
    // variant: `connect` leaves out a null session and `streak` a null weekly_lives, while
    // `create_profile` and the stats query write null. A zero isn't absent: `["streak",60,0]`
    // keeps `"weekly_lives":0`. Keep the rows in a named list, as the coverage check below reads
    // them again.
    const std::vector<Relay> rows = {
        {R"({"username":"zoé","type":"lookup_profile"})",
         R"({"type":"lookup_profile","username":"zoé"})"},
        {R"({"type":"sign_up","password":"p\"w\\d","email":"a@b.fr"})",
         R"({"type":"sign_up","email":"a@b.fr","password":"p\"w\\d","accepted_terms":false})"},
        {R"(["sign_up","a@b.fr"," x ",true])",
         R"({"type":"sign_up","email":"a@b.fr","password":" x ","accepted_terms":true})"},
        {R"(["forgot_password","a@b.fr"])", R"({"type":"forgot_password","email":"a@b.fr"})"},
        {R"({"type":"sign_in","password":"\u0001/é","email":"e"})",
         R"({"type":"sign_in","email":"e","password":"\u0001/é"})"},
        {R"({"type":"link_tik_tok","username":"zoe.live"})",
         R"({"type":"link_tik_tok","username":"zoe.live"})"},
        {R"({"agreed":true,"type":"usage_consent"})", R"({"type":"usage_consent","agreed":true})"},
        {R"({"type":"usage","events":{"b":1,"a":2}})",
         R"({"type":"usage","events":{"a":2,"b":1}})"},
        {R"({"type":"usage","events":{}})", R"({"type":"usage","events":{}})"},
        {R"({"type":"delete_account","password":"mot de passe"})",
         R"({"type":"delete_account","password":"mot de passe"})"},
        {R"({"type":"connect"})", R"({"type":"connect"})"},
        {R"({"type":"connect","session":null})", R"({"type":"connect"})"},
        {R"(["connect"])", R"({"type":"connect"})"},
        {R"({"session":{"target_idc":"i","session_id":"s"},"type":"connect"})",
         R"({"type":"connect","session":{"session_id":"s","target_idc":"i"}})"},
        {R"(["connect",["s","i"]])",
         R"({"type":"connect","session":{"session_id":"s","target_idc":"i"}})"},
        {empty_record("save_like_counter"), with_default<LikeCounterSettings>("save_like_counter")},
        {empty_record("save_top_donors"), with_default<TopDonorsSettings>("save_top_donors")},
        {empty_record("save_top_likers"), with_default<TopDonorsSettings>("save_top_likers")},
        {empty_record("save_gift_goal"), with_default<GiftGoalSettings>("save_gift_goal")},
        {empty_record("save_score"), with_default<ScoreSettings>("save_score")},
        {R"({"type":"forget_viewers","confirm":true,"rule":{"days":30,"type":"absent_for"}})",
         R"({"type":"forget_viewers","rule":{"type":"absent_for","days":30},"confirm":true})"},
        {R"(["forget_viewers",["fewest",5],false])",
         R"({"type":"forget_viewers","rule":{"type":"fewest","count":5},"confirm":false})"},
        {R"({"type":"points","limit":20})",
         R"({"type":"points","query":"","offset":0,"limit":20})"},
        {R"(["points","zo",10,20])", R"({"type":"points","query":"zo","offset":10,"limit":20})"},
        {empty_record("save_points_settings"),
         with_default<PointsSettings>("save_points_settings")},
        {R"({"type":"streak","utc_offset_minutes":-300})",
         R"({"type":"streak","utc_offset_minutes":-300})"},
        {R"({"type":"streak","utc_offset_minutes":60,"weekly_lives":null})",
         R"({"type":"streak","utc_offset_minutes":60})"},
        {R"(["streak",60,0])", R"({"type":"streak","utc_offset_minutes":60,"weekly_lives":0})"},
        {R"(["streak",-2147483648])", R"({"type":"streak","utc_offset_minutes":-2147483648})"},
        {empty_record("save_timer"), with_default<TimerSettings>("save_timer")},
        {empty_record("save_screen_alerts"),
         with_default<ScreenAlertSettings>("save_screen_alerts")},
        {empty_record("save_battle"), with_default<BattleSettings>("save_battle")},
        {R"({"type":"battle","op":{"stop":null}})", R"({"type":"battle","op":"stop"})"},
        {R"({"type":"battle","op":{"cancel":{}}})", R"({"type":"battle","op":"cancel"})"},
        {empty_record("save_challenge"), with_default<ChallengeSettings>("save_challenge")},
        {R"(["challenge","cancel"])", R"({"type":"challenge","op":"cancel"})"},
        {R"({"trigger":{"type":"live_start"},"type":"simulate"})",
         R"({"type":"simulate","trigger":{"type":"live_start"}})"},
        {empty_record("save_autoclick"), with_default<AutoclickSettings>("save_autoclick")},
        {empty_record("save_gift_anims"), with_default<GiftAnimSettings>("save_gift_anims")},
        {empty_record("save_rotation"), with_default<RotationSettings>("save_rotation")},
        {R"({"type":"save_rotations","rotations":[]})",
         R"({"type":"save_rotations","rotations":[]})"},
        {R"({"type":"save_rotations","rotations":[["r1"],{"id":"r2","settings":{"seconds":7}}]})",
         R"({"type":"save_rotations","rotations":[{"id":"r1","settings":)" +
             to_json(RotationSettings{}) + R"(},{"id":"r2","settings":)" +
             testing_support::written<RotationSettings>([](auto& r) { r.seconds = 7; }) + "}]}"},
        {R"({"type":"save_metric_goal","settings":{},"metric":"follows"})",
         R"({"type":"save_metric_goal","metric":"follows","settings":)" +
             to_json(LikeCounterSettings{}) + "}"},
        {empty_record("save_counter"), with_default<CounterSettings>("save_counter")},
        {R"({"type":"counter","amount":-5,"op":"remove"})",
         R"({"type":"counter","op":"remove","amount":-5})"},
        {empty_record("save_wheel"), with_default<WheelSettings>("save_wheel")},
        {empty_record("save_best_gift"), with_default<BestGiftSettings>("save_best_gift")},
        {empty_record("save_best_combo"), with_default<BestGiftSettings>("save_best_combo")},
        {empty_record("save_contest"), with_default<ContestSettings>("save_contest")},
        {empty_record("save_design", "design"), with_default<Design>("save_design", "design")},
        {R"({"type":"delete_design","id":"d1"})", R"({"type":"delete_design","id":"d1"})"},
        {R"(["timer","reset",90])", R"({"type":"timer","op":"reset","seconds":90})"},
        {R"({"type":"wheel","spin":{}})",
         R"({"type":"wheel","spin":{"id":0,"labels":[],"winner":0}})"},
        {R"({"type":"wheel","spin":[3,["a","b"],1]})",
         R"({"type":"wheel","spin":{"id":3,"labels":["a","b"],"winner":1}})"},
        {R"({"type":"create_profile","name":"Jeux"})",
         R"({"type":"create_profile","name":"Jeux","copy_from":null})"},
        {R"(["create_profile","Jeux",null])",
         R"({"type":"create_profile","name":"Jeux","copy_from":null})"},
        {R"({"copy_from":3,"type":"create_profile","name":"Jeux"})",
         R"({"type":"create_profile","name":"Jeux","copy_from":3})"},
        {R"({"name":"Jeux","type":"rename_profile","id":7})",
         R"({"type":"rename_profile","id":7,"name":"Jeux"})"},
        {R"(["rename_profile",7,"Jeux"])", R"({"type":"rename_profile","id":7,"name":"Jeux"})"},
        {R"({"type":"delete_profile","id":18446744073709551615})",
         R"({"type":"delete_profile","id":18446744073709551615})"},
        {R"({"type":"switch_profile","id":0})", R"({"type":"switch_profile","id":0})"},
        {R"({"type":"save_action","action":{}})", with_default<Action>("save_action", "action")},
        {R"({"type":"delete_action","id":""})", R"({"type":"delete_action","id":""})"},
        {R"({"type":"stats","query":{"request":3,"from":1,"to":2}})",
         R"({"type":"stats","query":{"request":3,"host":null,"from":1,"to":2}})"},
        {R"({"type":"stats","query":{"request":3,"host":null,"from":1,"to":2}})",
         R"({"type":"stats","query":{"request":3,"host":null,"from":1,"to":2}})"},
        {R"({"type":"stats","query":[3,"zoe",-86400,2]})",
         R"({"type":"stats","query":{"request":3,"host":"zoe","from":-86400,"to":2}})"},
        {R"({"live_id":9,"type":"live_detail","request":4})",
         R"({"type":"live_detail","request":4,"live_id":9})"},
        {R"({"type":"delete_live","live_id":9})", R"({"type":"delete_live","live_id":9})"},
        {R"(["alerts",-60])", R"({"type":"alerts","utc_offset_minutes":-60,"reminder_days":0})"},
        {R"({"type":"alerts","reminder_days":3,"utc_offset_minutes":60})",
         R"({"type":"alerts","utc_offset_minutes":60,"reminder_days":3})"},
        {R"({"type":"absent_donors","days":30})", R"({"type":"absent_donors","days":30})"},
        {R"({"type":"mark_alerts_read","keys":[]})", R"({"type":"mark_alerts_read","keys":[]})"},
        {R"({"type":"mark_alerts_read","keys":["a","b"]})",
         R"({"type":"mark_alerts_read","keys":["a","b"]})"},
        {R"({"type":"save_coach","settings":{}})",
         R"({"type":"save_coach","settings":{"open_with_live":true,"sensitivity":"balanced","off":[]}})"},
        {R"({"type":"coach_pause","paused":true})", R"({"type":"coach_pause","paused":true})"},
        {R"({"type":"coach_dismiss","response":{"not_useful":null},"id":12})",
         R"({"type":"coach_dismiss","id":12,"response":"not_useful"})"},
        {R"({"type":"coach_feedback","entry":5,"response":"muted"})",
         R"({"type":"coach_feedback","entry":5,"response":"muted"})"},
        {R"({"type":"coach_simulate","settings":[false,"fewer"],"live_id":42})",
         R"({"type":"coach_simulate","live_id":42,"settings":{"open_with_live":false,"sensitivity":"fewer","off":[]}})"},
        {empty_record("save_moderator_access", "access"),
         with_default<ModeratorAccess>("save_moderator_access", "access")},
        {R"({"type":"set_controls","controls":[true]})",
         R"({"type":"set_controls","controls":{"actions_paused":true,"tts_paused":false,"alerts_paused":false}})"},
        {empty_record("save_last_gift"), with_default<BestGiftSettings>("save_last_gift")},
        {empty_record("save_last_follower"), with_default<BestGiftSettings>("save_last_follower")},
        {R"({"type":"save_last_person","settings":{},"person":"comment"})",
         R"({"type":"save_last_person","person":"comment","settings":)" +
             to_json(BestGiftSettings{}) + "}"},
        {empty_record("save_coin_jar"), with_default<JarSettings>("save_coin_jar")},
        {empty_record("save_poll"), with_default<PollSettings>("save_poll")},
        {R"({"type":"poll","op":"start"})", R"({"type":"poll","op":"start"})"},
    };
    // Runs before the coverage check, but that check doesn't depend on it: it reads the expected
    // outputs of the rows and not what the reader or writer produced.
    check_relays(rows);

    // Every tag has a row above or is a unit variant.
    for (auto tag : tags) {
        // The check below compares two booleans, so without the trace a failure wouldn't say which
        // tag it is about.
        SCOPED_TRACE(tag);
        // The prefix takes in the tag's closing quote, so that a tag can't be covered by a longer
        // one. `{"type":"save_rotation"` with its quote doesn't match a `save_rotations` row, nor
        // does `save_counter` count for `counter`. It stops before the comma or brace, so a row
        // with fields and one without both count.
        const std::string canonical = R"({"type":")" + std::string(tag) + "\"";
        bool covered = false;
        // Looks at outputs and not inputs, because inputs may have the tag last or in an array,
        // while a written request starts with its type.
        for (const auto& r : rows) covered = covered || r.output.starts_with(canonical);
        bool unit = std::find(unit_tags.begin(), unit_tags.end(), tag) != unit_tags.end();
        // Two booleans that must differ, so exactly one has to hold. Both false means that a tag
        // has neither a row nor a place in unit_tags; both true means that a unit tag was also
        // given a row above, or that a variant with fields was listed as a unit.
        EXPECT_NE(covered, unit);
    }
}

// A unit variant is its tag alone, whatever else the object holds; its array holds the tag alone.
TEST(ClientMessage, UnitVariants) {
    // Each tag goes through the same four inputs: the written form itself, an object with loose
    // spacing, an unknown key and a trailing newline, the array form, and an array with one
    // element too many.
    for (auto tag : unit_tags) {
        // An owned string, because a string_view can't be joined to literals with `+`.
        const std::string t(tag);
        const std::string alone = R"({"type":")" + t + R"("})";
        // The length in the last row counts what follows the tag, not the whole array:
        // `["sync",1]` has two elements and is reported as length 1, against the 0 that a unit
        // variant takes.
        check_relays({
            {alone, alone},
            {R"({ "x" : [1,{"y":null}] , "type" : ")" + t + "\"\n}\n", alone},
            {"[\"" + t + "\"]", alone},
            {"[\"" + t + "\",1]", "ERR invalid length 1, expected 0 elements in sequence"},
        });
    }
}

// The messages as the service receives them, byte for byte.
TEST(ClientMessage, WrittenForms) {
    using M = ClientMessage;
    // Handle "h" and id 7 are the same for each user, so the expected texts differ only in
    // nickname, avatar and roles.
    const auto user = [](std::string nickname, std::optional<std::string> avatar,
                         ViewerRoles roles) {
        // The roles decide the shape of the written user. With `{}` no "roles" key is written at
        // all; with one flag set, as in `{.moderator = true}`, all seven flags are written, the
        // other six as false.
        return TriggerUser{nickname, "h", 7, std::move(avatar), roles};
    };
    // Starts from a message built in code instead of text, so it checks the writer on its own and
    // then the reader against it. The relay rows start from the reader.
    struct Case {
        ClientMessage message;
        // A view is enough here, as each text is a string literal and lives for the whole run.
        // Text that ends in `}` is compared whole and other text is taken as a beginning, so a
        // shortened row must not be cut just after a closing brace.
        std::string_view text;
    };
    // The inner pair of braces makes the ClientMessage around its variant, the outer pair the row.
    // The smallest 64-bit integer is spelled `-9223372036854775807 - 1`, because the literal
    // 9223372036854775808 doesn't fit a signed 64-bit type even with a minus in front. Lists keep
    // order and repeats: the coach row with `gifts` twice in `off` writes it twice, while usage
    // counts are sorted by name, so b then a comes out as a then b.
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
    // The text serves as the trace, since a message has no short name of its own and the text
    // holds its tag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Kept in a variable because it is used twice: compared with the expected text, then read
        // back.
        const std::string written = ClientMessage_to_json(c.message);
        // A few rows give the beginning only: the rest is a whole settings record.
        if (c.text.ends_with('}'))
            EXPECT_EQ(written, c.text);
        else
            EXPECT_TRUE(written.starts_with(c.text)) << written;
        // Reading back covers what a shortened row leaves open: the rest of a settings record
        // isn't compared as text, but its fields must still survive the trip.
        auto back = ClientMessage_from_json(written);
        // An ASSERT and not an EXPECT, since the next line reads the value, which isn't there when
        // reading failed. It leaves the test, so the cases after a failing one are not run.
        ASSERT_TRUE(back) << back.error().message;
        // Compares values, not texts, which tells apart things that could look alike: `Streak{0,
        // 0}` has to come back with a weekly goal of 0 and `Streak{-300, std::nullopt}` with none.
        EXPECT_EQ(*back, c.message);
    }
}

// The usage counts follow the byte order of their names, whatever order they were given in.
TEST(ClientMessage, UsageNamesInByteOrder) {
    // Filled name by name in a mixed order, so that the order of insertion can't pass for the
    // order of writing.
    ClientMessage::Usage usage;
    // The names sit close to each other in byte order: `-` is 0x2D, `.` 0x2E, `9` 0x39, `:` 0x3A,
    // `A` 0x41, `_` 0x5F and `a` 0x61, so capitals come before the underscore and small letters
    // after it. `é` starts with 0xC3 and the last escaped name, four UTF-8 bytes, with 0xF0. Bytes
    // have to be compared as unsigned to put both after `z` (0x7A); as signed values they would
    // come before `-`.
    for (std::string name : {"b", "a", "", "ab", "Ab", "_x", "9", ":", "-", ".", "A", "é", "z",
                             "\xF0\x9F\x98\x80", "q\"\\\n"})
        usage.events[name] = 1;
    // The name with a quote, a backslash and a newline is sorted by its raw bytes and escaped only
    // when written. The check after this one shows how a map differs from a record: a name
    // repeated in `events` is accepted and the later count wins, while a repeated field of a
    // request is a "duplicate field" error.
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
    // Fields that aren't set below keep their defaults and still appear in the expected text:
    // `"enabled":true`, `"min_diamonds":1`, `"queued":false`, `"cooldown_secs":0`. A changed
    // default in Action or its trigger therefore breaks this test too.
    Action action;
    action.id = "a1";
    action.name = "Rose \"x\"";
    // The trigger's parts are independent in the written form: gift, comment and user rules are
    // written in full even though the kind is a failed challenge, which involves neither a gift
    // nor a comment.
    action.trigger.kind = TriggerKind::ChallengeFail;
    action.trigger.gift = GiftMatch::Any;
    action.trigger.comment = TextMatch::Any;
    action.trigger.who = UserMatch::Only;
    // Not in the order in which ViewerRoles writes its flags for subscriber and others by chance
    // only: the list is written as stored, and the second half of this test checks that with more
    // groups.
    action.trigger.groups = {ViewerGroup::Subscriber, ViewerGroup::Moderator};
    // Built apart because it is used twice, once as a step of its own and once inside a wheel
    // slice's random step. It has both sorts of slice: "d" has no step and is written with
    // `"step":null`, "e" holds a step that runs another action.
    Step wheel{S::Wheel{{WheelSlice{"d", std::nullopt}, WheelSlice{"e", Step{S::RunAction{"f"}}}}}};
    // Beside one ordinary step of each kind, the list has the edges: a random step without
    // choices, which is written as an empty list, volumes 255 and 0, a hold of 4294967295 (the
    // largest 32-bit unsigned value) and a key step with an empty combination. The longest nesting
    // is wheel, random, wheel, run_action, so the writer has to call itself through both kinds of
    // container.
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
    action.folder = "";
    // The compiler joins the adjacent literals into one text, most of them one step each. The
    // commas between steps are inside the literals, and the `]` that ends the steps opens the last
    // one, so a step added at the end needs a comma on the literal before it.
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
    // Eight entries with `Follower` twice, in an order that is neither alphabetical nor sorted in
    // another plain way. A writer that went through a set or a bit mask would lose the repeat or
    // the order. The steps are emptied first, so that the text searched for below can run straight
    // through `"steps":[]`.
    action.trigger.groups = {ViewerGroup::Moderator,  ViewerGroup::Friend,   ViewerGroup::FanClub,
                             ViewerGroup::Subscriber, ViewerGroup::Follower, ViewerGroup::Donor,
                             ViewerGroup::List,       ViewerGroup::Follower};
    const std::string written = ClientMessage_to_json({ClientMessage::SaveAction{action}});
    // Searches for one unbroken stretch, from `who` to `queued`, instead of comparing the whole
    // text. This still fixes the keys between them and their order, and the whole text is printed
    // if the stretch isn't found.
    EXPECT_NE(
        written.find(
            R"(,"who":"only","groups":["moderator","friend","fan_club","subscriber","follower","donor","list","follower"],"users":[]},"steps":[],"queued")"),
        std::string::npos)
        << written;
    auto back = ClientMessage_from_json(written);
    // Stops here if reading failed, because the next line takes the value out.
    ASSERT_TRUE(back) << back.error().message;
    // `std::get` throws if the text was read as another variant, which the test framework reports
    // as a failure. The comparison is on the action alone and covers the repeated group as well.
    EXPECT_EQ(std::get<ClientMessage::SaveAction>(back->value).action, action);
}

// Each record a request carries writes exactly these keys, in this order.
TEST(ClientMessage, PayloadRecordKeys) {
    // The keys, separated by spaces.
    const auto K = [](std::string_view keys) {
        // Splits at each single space. For "gifts counter" (13 characters) the first space is at
        // 5, giving "gifts" and a new start at 6; no more spaces are found, so the end is 13,
        // giving "counter"; the start becomes 14 and the loop ends.
        std::vector<std::string> out;
        // The `<=` lets the last word be taken and also makes stray spaces visible: a doubled or
        // trailing space yields an empty key, which matches nothing and fails the row. A key list
        // split over several literals thus needs exactly one space at each join. `substr` accepts
        // a start equal to the size, so the last round can't throw.
        for (std::size_t at = 0; at <= keys.size();) {
            // When no space is left, `find` returns npos, the largest size_t, and the minimum
            // turns it into the end of the text.
            std::size_t end = std::min(keys.find(' ', at), keys.size());
            out.emplace_back(keys.substr(at, end - at));
            // Steps over the space. After the last word this goes one past the size, which is what
            // ends the loop.
            at = end + 1;
        }
        return out;
    };
    // The record is turned into text when the row is built, so the row must own it: the records in
    // most rows are temporaries that are gone by the time the loop runs.
    struct Case {
        std::string_view name;
        std::string text;
        std::vector<std::string> keys;
    };
    ScreenAlertSettings alerts;
    // Filled in so that its absence means something: if it were left at its default, a writer that
    // skips empty fields would look the same as one that never writes this field. The key list for
    // ScreenAlertSettings below has no `gift_text`.
    alerts.gift_text = "never written";
    ModeratorAccess access;
    // Default records show the full key list, because absent parts are written as null or as empty
    // lists. Where the keys depend on the content, the row picks it: TriggerUser needs one role
    // set before `roles` appears, so it has two rows. TextBox, Media and the other contents are
    // wrapped in Content, which puts `type` before their own keys. When a field is added to a
    // record, its key belongs here at the place where it is written.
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
        // full text is added to the failure, since the list shows the keys without their values.
        EXPECT_EQ(keys_of(c.text), c.keys) << c.text;
    }
}

// Values written in full: null where an optional part is absent, empty lists, signs, limits.
TEST(ClientMessage, PayloadValuesWrittenInFull) {
    // Changed further down, after the two checks on the untouched defaults, which use a record of
    // their own through with_default.
    LikeCounterSettings counter;
    // Fixes real default values, not only keys: the design, label, icon and colour a new user
    // gets. The relay rows can't do this, since they take the defaults from the same record on
    // both sides.
    EXPECT_TRUE(
        with_default<LikeCounterSettings>("save_like_counter")
            .starts_with(
                R"({"type":"save_like_counter","settings":{"design":"classic","label":"Likes","show_label":true,"icon":"heart","icon_color":"#FF3B6B",)"));
    // The other end of the same text. The first closing brace ends the settings and the second the
    // request, so no key may follow `finish` in the record, nor `settings` in the request.
    EXPECT_TRUE(with_default<LikeCounterSettings>("save_like_counter")
                    .ends_with(R"(,"uppercase":false,"show_percent":true,"finish":"flat"}})"));
    counter.goal = -5;
    counter.background_opacity = 255;
    counter.label = "a\"b\\c\nd\x01é/";
    // Emptied explicitly, so the check below doesn't depend on what the default list holds: an
    // empty list must be written as `[]`, not left out.
    counter.goal_list.clear();
    const std::string text = to_json(counter);
    EXPECT_NE(text.find(R"("label":"a\"b\\c\nd\u0001é/")"), std::string::npos);
    // The comma belongs to the searched text: without it, a goal of -50 would match as well. The
    // same goes for the opacity below.
    EXPECT_NE(text.find(R"("goal":-5,)"), std::string::npos);
    EXPECT_NE(text.find(R"("background_opacity":255,)"), std::string::npos);
    EXPECT_NE(text.find(R"("goal_list":[],)"), std::string::npos);

    // Each key in the loop below must be present with the value null in a default record. Leaving
    // such keys out, as an absent session is left out of `connect`, would change the form the
    // service receives.
    const std::string access = to_json(ModeratorAccess{});
    for (auto key : {"challenge_start", "challenge_cancel", "battle_setup", "challenge_setup",
                     "poll_run", "poll_setup"})
        EXPECT_NE(access.find("\"" + std::string(key) + "\":null"), std::string::npos) << key;
    // The two keys are searched for together, which also shows that `sound` follows `visual`
    // directly.
    const std::string alert = to_json(AlertContent{});
    EXPECT_NE(alert.find(R"("visual":null,"sound":null,)"), std::string::npos) << alert;

    // Looks only for the key and the opening bracket, so it fixes that the podium is a list and
    // leaves its default entries free to change.
    EXPECT_EQ(to_json(PointsSettings{}).find(R"("podium":[)") != std::string::npos, true);
    // The same nine keys as in the BattleSettings row of PayloadRecordKeys, from `title` to
    // `finish`. A new field there has to change both.
    EXPECT_EQ(keys_of(to_json(BattleSettings{})).size(), 9u);
    EXPECT_EQ(to_json(Fill{}).starts_with(R"({"kind":")"), true);

    GiftGrid grid;
    // One default item is enough to bring out the null parts that belong to an item and not to the
    // grid; with an empty list only the grid's own `folder` could be checked.
    grid.items.push_back(GridItem{});
    const std::string grid_text = to_json(Content{grid});
    EXPECT_NE(grid_text.find(R"("folder":null,)"), std::string::npos) << grid_text;
    // `style` is the last key of a GridItem, so the closing brace in the searched text ties the
    // null to the item and not to the grid, which has a `style` key too.
    EXPECT_NE(grid_text.find(R"("style":null})"), std::string::npos) << grid_text;
    // `animation` and `outline` are the last two keys of a PartTweak, so this finds such a part
    // written whole inside the item, with both optional members as null.
    EXPECT_NE(grid_text.find(R"("animation":null,"outline":null})"), std::string::npos)
        << grid_text;

    // The position and the rotation can be negative, and an opacity of 0 is a value like any
    // other: it must be written and not taken for an unset field.
    Element element;
    element.x = -40;
    element.rotation = -15;
    element.opacity = 0;
    const std::string element_text = to_json(element);
    EXPECT_NE(element_text.find(R"("x":-40,)"), std::string::npos);
    // Searched for as one stretch, so it also fixes that `opacity` directly follows `rotation`.
    EXPECT_NE(element_text.find(R"("rotation":-15,"opacity":0,)"), std::string::npos);
    // A default element still carries its animation, with an empty list of motions.
    EXPECT_NE(element_text.find(R"("motions":[],)"), std::string::npos);
    EXPECT_NE(to_json(Design{}).find(R"("elements":[])"), std::string::npos);
}

// The reading errors the interface is answered with, word for word.
TEST(ClientMessage, ReadingErrors) {
    // Built once for the three unknown-tag rows: "Sync", " sync" and "nope". The first two show
    // that tags are matched exactly, with no change of case and no trimming.
    const std::string all_tags = expected_tags();
    // The nesting sits under an unknown key, which the request ignores but the parser must still
    // walk through, so the depth limit holds there as well. This beginning is 19 characters long,
    // which the column in the error depends on.
    std::string deep_ok = R"({"type":"sync","x":)";
    // Copied before any bracket is added; after the loops below, the copy would already hold the
    // accepted text.
    std::string deep_bad = deep_ok;
    // The object is one level and the 126 arrays make 127 in all, the deepest text the reader
    // accepts.
    for (int i = 0; i < 126; ++i) deep_ok += "[";
    for (int i = 0; i < 126; ++i) deep_ok += "]";
    deep_ok += "}";
    // One array more makes 128 levels. The error comes at the opening of the 127th bracket, before
    // any closing one is read: 19 characters of beginning plus 127 gives column 146.
    for (int i = 0; i < 127; ++i) deep_bad += "[";
    for (int i = 0; i < 127; ++i) deep_bad += "]";
    deep_bad += "}";
    // Errors met while reading the text or the tag carry a position, and the column is that of the
    // last character read: in `{"type":14}` the number ends at column 10. An unknown tag is
    // reported at once, so `{"type":"nope",` gives that error and not the missing end of the
    // object. For arrays, the length counts the elements after the tag; too few names the struct
    // and the size it needs, too many says "in sequence". Number rows go just past a limit:
    // 4294967296 for u32, 2147483648 for i32, 256 for u8.
    check_relays({
        {"", "ERR EOF while parsing a value at line 1 column 0"},
        {" \n ", "ERR EOF while parsing a value at line 2 column 1"},
        {"5",
         "ERR invalid type: integer `5`, expected internally tagged enum ClientMessage at line 1 "
         "column 1"},
        {R"("sync")",
         "ERR invalid type: string \"sync\", expected internally tagged enum ClientMessage at line "
         "1 column 6"},
        {"{", "ERR EOF while parsing an object at line 1 column 1"},
        {"{}", "ERR missing field `type` at line 1 column 2"},
        {"[]", "ERR missing field `type` at line 1 column 2"},
        {R"({"type":"sync","type":"sync"})", "ERR duplicate field `type` at line 1 column 21"},
        {R"({"type":14})",
         "ERR invalid type: integer `14`, expected variant identifier at line 1 column 10"},
        {R"({"type":"Sync"})",
         "ERR unknown variant `Sync`, expected " + all_tags + " at line 1 column 14"},
        {R"({"type":" sync"})",
         "ERR unknown variant ` sync`, expected " + all_tags + " at line 1 column 15"},
        {R"({"type":"nope",)",
         "ERR unknown variant `nope`, expected " + all_tags + " at line 1 column 14"},
        {R"({"type":"sync"}x)", "ERR trailing characters at line 1 column 16"},
        {"{\"type\":\"sync\"} \n\t\r ", R"({"type":"sync"})"},
        {deep_ok, R"({"type":"sync"})"},
        {deep_bad, "ERR recursion limit exceeded at line 1 column 146"},
        // Struct variants: the member's fault, without a position.
        {R"({"type":"lookup_profile"})", "ERR missing field `username`"},
        {R"({"type":"lookup_profile","username":1})",
         "ERR invalid type: integer `1`, expected a string"},
        {R"({"type":"lookup_profile","username":"a","username":"b"})",
         "ERR duplicate field `username`"},
        {R"({"type":"lookup_profile","username":"a","extra":true})",
         R"({"type":"lookup_profile","username":"a"})"},
        {R"(["lookup_profile"])",
         "ERR invalid length 0, expected struct variant ClientMessage::LookupProfile with 1 "
         "element"},
        {R"(["lookup_profile","a","b"])", "ERR invalid length 2, expected 1 element in sequence"},
        {R"(["rename_profile",7])",
         "ERR invalid length 1, expected struct variant ClientMessage::RenameProfile with 2 "
         "elements"},
        {R"(["rename_profile",7,"Jeux",0])",
         "ERR invalid length 3, expected 2 elements in sequence"},
        {R"({"type":"rename_profile","id":-1,"name":"Jeux"})",
         "ERR invalid value: integer `-1`, expected u64"},
        {R"({"type":"rename_profile","id":1.0,"name":"Jeux"})",
         "ERR invalid type: floating point `1.0`, expected u64"},
        {R"({"type":"rename_profile","name":"Jeux"})", "ERR missing field `id`"},
        {R"({"type":"rename_profile"})", "ERR missing field `id`"},
        {R"({"type":"sign_up","email":"a"})", "ERR missing field `password`"},
        {R"(["sign_up","a"])",
         "ERR invalid length 1, expected struct variant ClientMessage::SignUp with 3 elements"},
        {R"({"type":"points"})", "ERR missing field `limit`"},
        {R"(["points","q"])",
         "ERR invalid length 2, expected struct variant ClientMessage::Points with 3 elements"},
        {R"({"type":"points","limit":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"type":"streak"})", "ERR missing field `utc_offset_minutes`"},
        {R"({"type":"streak","utc_offset_minutes":2147483648})",
         "ERR invalid value: integer `2147483648`, expected i32"},
        {R"({"type":"streak","utc_offset_minutes":0,"weekly_lives":256})",
         "ERR invalid value: integer `256`, expected u8"},
        {R"({"type":"create_profile","name":"a","copy_from":null,"copy_from":1})",
         "ERR duplicate field `copy_from`"},
        {R"(["create_profile","a"])",
         "ERR invalid length 1, expected struct variant ClientMessage::CreateProfile with 2 "
         "elements"},
        {R"({"type":"usage","events":[]})", "ERR invalid type: sequence, expected a map"},
        {R"({"type":"usage","events":{"a":-1}})", "ERR invalid value: integer `-1`, expected u32"},
        {R"({"type":"usage"})", "ERR missing field `events`"},
        {R"({"type":"save_metric_goal"})", "ERR missing field `metric`"},
        {R"({"type":"counter"})", "ERR missing field `op`"},
        {R"({"type":"timer","op":"add"})", "ERR missing field `seconds`"},
        {R"({"type":"timer","op":"add","seconds":-1})",
         "ERR invalid value: integer `-1`, expected u32"},
        {R"({"type":"stats","query":{"request":3,"from":1}})", "ERR missing field `to`"},
        {R"({"type":"stats","query":[3,null,1]})",
         "ERR invalid length 3, expected struct StatsQuery with 4 elements"},
        {R"({"type":"stats","query":[3,null,1,2,5]})",
         "ERR invalid length 5, expected 4 elements in sequence"},
        {R"({"type":"stats","query":{"request":4294967296,"from":1,"to":2}})",
         "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"type":"stats","query":"x"})",
         "ERR invalid type: string \"x\", expected struct StatsQuery"},
        {R"({"type":"wheel","spin":[1,[],0,5]})",
         "ERR invalid length 4, expected 3 elements in sequence"},
        {R"({"type":"wheel","spin":5})",
         "ERR invalid type: integer `5`, expected struct WheelSpin"},
        {R"({"type":"connect","session":{"session_id":"s"}})", "ERR missing field `target_idc`"},
        {R"({"type":"connect","session":["s"]})",
         "ERR invalid length 1, expected struct TikTokSession with 2 elements"},
        {R"({"type":"connect","session":["s","i","x"]})",
         "ERR invalid length 3, expected 2 elements in sequence"},
        {R"({"type":"connect","session":true})",
         "ERR invalid type: boolean `true`, expected struct TikTokSession"},
        {R"({"type":"battle","op":{"stop":1}})", "ERR invalid type: integer `1`, expected unit"},
        {R"({"type":"battle","op":{}})", "ERR invalid value: map, expected map with a single key"},
        {R"({"type":"battle","op":{"stop":null,"start":null}})",
         "ERR invalid value: map, expected map with a single key"},
        {R"({"type":"battle","op":1})", "ERR invalid type: integer `1`, expected string or map"},
        {R"({"type":"poll","op":"nope"})",
         "ERR unknown variant `nope`, expected one of `start`, `stop`, `cancel`"},
        {R"({"type":"challenge","op":"stop"})",
         "ERR unknown variant `stop`, expected `start` or `cancel`"},
        {R"({"type":"coach_dismiss","id":1,"response":"nope"})",
         "ERR unknown variant `nope`, expected one of `useful`, `not_useful`, `closed`, `expired`, "
         "`muted`, `not_shown`"},
        {R"({"type":"save_last_person","person":"nope","settings":{}})",
         "ERR unknown variant `nope`, expected one of `share`, `like`, `comment`, `super_fan`"},
        {R"({"type":"save_last_person","person":{},"settings":{}})",
         "ERR invalid value: map, expected map with a single key"},
        {R"({"type":"save_last_person","person":1,"settings":{}})",
         "ERR invalid type: integer `1`, expected string or map"},
        {R"({"type":"save_timer","settings":5})",
         "ERR invalid type: integer `5`, expected struct TimerSettings"},
        {R"({"type":"save_timer","settings":{"label":"a","label":"b"}})",
         "ERR duplicate field `label`"},
        {R"({"type":"save_rotations","rotations":{}})",
         "ERR invalid type: map, expected a sequence"},
        {R"({"type":"save_rotations","rotations":[{}]})", "ERR missing field `id`"},
        {R"({"type":"save_rotations","rotations":[[]]})",
         "ERR invalid length 0, expected struct ExtraRotation with 2 elements"},
        {R"({"type":"forget_viewers","rule":{"days":3},"confirm":true})",
         "ERR missing field `type`"},
        {R"({"type":"set_controls","controls":[true,false,true,false]})",
         "ERR invalid length 4, expected 3 elements in sequence"},
        {R"({"type":"set_controls","controls":{"alerts_paused":null}})",
         "ERR invalid type: null, expected a boolean"},
        {R"({"type":"simulate","trigger":{"data":{}}})", "ERR missing field `type`"},
    });
}

// The reader's numbers at their limits, and the password sent as given.
TEST(ClientMessage, LimitsAndTexts) {
    check_relays({
        {R"({"type":"delete_profile","id":18446744073709551616})",
         "ERR invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {R"({"type":"counter","op":"add","amount":9223372036854775807})",
         R"({"type":"counter","op":"add","amount":9223372036854775807})"},
        {R"({"type":"counter","op":"add","amount":-9223372036854775808})",
         R"({"type":"counter","op":"add","amount":-9223372036854775808})"},
        {R"({"type":"delete_account","password":"  \u00e9\"\\\/\u001f\u007f  "})",
         "{\"type\":\"delete_account\",\"password\":\"  é\\\"\\\\/\\u001f\x7f  \"}"},
    });
}
