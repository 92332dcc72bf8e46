// Requests read from the interface's text, in every form it may give, and written as the live
// service receives them; the reading errors the interface is answered with.
#include "support/client_message_rows.hpp"

using namespace brivol;
using namespace brivol::json;
using namespace brivol::testing_support;

namespace {

// The tags in declaration order, as the unknown-tag error lists them.
const std::vector<std::string> tags = words(
    "lookup_profile sign_up forgot_password resend_verification sign_in link_tik_tok logout "
    "usage_consent usage delete_account connect disconnect sync save_like_counter "
    "save_top_donors save_top_likers save_gift_goal save_score forget_viewers points "
    "save_points_settings streak save_timer save_screen_alerts save_battle battle "
    "save_challenge challenge simulate end_simulation save_autoclick save_gift_anims "
    "save_rotation save_rotations save_metric_goal save_counter counter save_wheel "
    "save_best_gift save_best_combo save_contest save_design delete_design timer wheel "
    "regenerate_overlay_key create_profile rename_profile delete_profile switch_profile "
    "save_action delete_action stats live_detail delete_live alerts absent_donors "
    "mark_alerts_read save_coach coach_pause coach_dismiss coach_sync coach_overview "
    "coach_feedback coach_simulate regenerate_coach_key regenerate_remote_key "
    "save_moderator_access set_controls save_last_gift save_last_follower save_last_person "
    "save_coin_jar save_poll poll");

const std::vector<std::string> unit_tags = words(
    "resend_verification logout disconnect sync end_simulation regenerate_overlay_key "
    "coach_sync coach_overview regenerate_coach_key regenerate_remote_key");

std::string expected_tags() {
    std::string s = "one of ";
    for (std::size_t i = 0; i < tags.size(); ++i) s += (i ? ", `" : "`") + tags[i] + "`";
    return s;
}

std::string empty_record(std::string_view tag, std::string_view key = "settings") {
    return R"({")" + std::string(key) + R"(":{},"type":")" + std::string(tag) + R"("})";
}

}  // namespace

// Every variant, read from a form the interface may send (keys in another order, "type" last,
// unknown keys, the array form) and written in the one form the service receives.
TEST(ClientMessage, EveryVariantRelays) {
    const std::vector<Relay> rows = {
        {R"({"username":"zoé","type":"lookup_profile"})",
         R"({"type":"lookup_profile","username":"zoé"})"},
        {R"({"type":"sign_up","password":"p\"w\\d","email":"a@b.fr"})",
         R"({"type":"sign_up","email":"a@b.fr","password":"p\"w\\d","accepted_terms":false})"},
        {R"(["sign_up","a@b.fr"," x ",true])",
         R"({"type":"sign_up","email":"a@b.fr","password":" x ","accepted_terms":true})"},
        {R"(["sign_up","a@b.fr","x"])",
         R"({"type":"sign_up","email":"a@b.fr","password":"x","accepted_terms":false})"},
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
    check_relays(rows);

    // Every tag has a row above or is a unit variant.
    for (auto tag : tags) {
        SCOPED_TRACE(tag);
        const std::string canonical = R"({"type":")" + std::string(tag) + "\"";
        bool covered = false;
        for (const auto& r : rows) covered = covered || r.output.starts_with(canonical);
        bool unit =
            std::find(unit_tags.begin(), unit_tags.end(), std::string(tag)) != unit_tags.end();
        EXPECT_NE(covered, unit);
    }
}

// A unit variant is its tag alone, whatever else the object holds; its array holds the tag alone.
TEST(ClientMessage, UnitVariants) {
    for (auto tag : unit_tags) {
        const std::string t(tag);
        const std::string alone = R"({"type":")" + t + R"("})";
        check_relays({
            {alone, alone},
            {R"({ "x" : [1,{"y":null}] , "type" : ")" + t + "\"\n}\n", alone},
            {"[\"" + t + "\"]", alone},
            {"[\"" + t + "\",1]", "ERR invalid length 1, expected 0 elements in sequence"},
        });
    }
}

// The reading errors the interface is answered with, word for word.
TEST(ClientMessage, ReadingErrors) {
    const std::string all_tags = expected_tags();
    std::string deep_ok = R"({"type":"sync","x":)";
    std::string deep_bad = deep_ok;
    for (int i = 0; i < 126; ++i) deep_ok += "[";
    for (int i = 0; i < 126; ++i) deep_ok += "]";
    deep_ok += "}";
    for (int i = 0; i < 127; ++i) deep_bad += "[";
    for (int i = 0; i < 127; ++i) deep_bad += "]";
    deep_bad += "}";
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
        {R"({"type":"simulate","trigger":["goal_reached",{"goal":1,"value":2}]})",
         R"({"type":"simulate","trigger":{"type":"goal_reached","data":{"goal":1,"value":2}}})"},
        {R"({"type":"simulate","trigger":["goal_reached"]})",
         "ERR invalid length 1, expected adjacently tagged enum LiveTrigger"},
        {R"({"type":"simulate","trigger":5})",
         "ERR invalid type: integer `5`, expected adjacently tagged enum LiveTrigger"},
        {R"({"type":"forget_viewers","rule":5,"confirm":true})",
         "ERR invalid type: integer `5`, expected internally tagged enum ForgetRule"},
        {R"({"type":"forget_viewers","rule":{"type":"fewest"},"confirm":true})",
         "ERR missing field `count`"},
        {R"({"type":"save_metric_goal","metric":"likes","settings":{}})",
         "ERR unknown variant `likes`, expected one of `coins`, `follows`, `shares`"},
        {R"({"type":"save_action","action":{"steps":[{"type":"nope"}]}})",
         "ERR unknown variant `nope`, expected one of `sound`, `key`, `webhook`, `delay`, `timer`, "
         "`counter`, `random`, `run_action`, `wheel`, `minecraft`"},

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
