// The widget settings and live-tool records: defaults written out, both reading paths, presets.
#include "json/record.hpp"
#include "model/widgets.hpp"
#include "support/record_rows.hpp"

#include <gtest/gtest.h>

using namespace brivol;
using namespace brivol::json;

namespace {

// What reading gives, written back, or "ERR " and the fault (the text path's without its
// position).
template <class T>
std::string text_path(std::string_view input) {
    // Only the text reader knows a line and column. Dropping them lets one expected string serve
    // both paths; the last test of the file checks the positions themselves.
    return testing_support::strip_position(testing_support::text_path<T>(input));
}
using testing_support::tree_path;

// One input; the outcome on the tree path; on the text path when it differs.
struct Row {
    // These are views, so the strings behind them must outlive the call. Temporaries built inside
    // a check_rows({...}) call do, since they last until the end of that full expression; a Row
    // kept longer than that would dangle.
    std::string_view input;
    std::string_view tree;
    // Empty stands for "same as tree", so a row cannot expect an empty outcome from the text path
    // alone.
    std::string_view text = "";
};

template <class T>
void check_rows(std::initializer_list<Row> rows) {
    // The trace puts the input into a failure message, without which a failing row could not be
    // told from its neighbours in the list.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.input);
        EXPECT_EQ(tree_path<T>(r.input), r.tree);
        EXPECT_EQ(text_path<T>(r.input), r.text.empty() ? r.tree : r.text);
    }
}

// The value read from `text`; both paths must agree on it.
template <class T>
T read(std::string_view text) {
    // The tree path parses the whole text first and then reads the record out of the parsed value,
    // so `text` has to be valid JSON here. Malformed input belongs in rows, not in read().
    auto b = from_buffered<T>(parse(text).value());
    // A non-fatal check: the text path is still tried, so one run shows whether one reader failed
    // or both.
    EXPECT_TRUE(b) << (b ? "" : b.error().message);
    auto r = from_json<T>(text);
    if (!r) {
        ADD_FAILURE() << r.error().message;
        // Hands back a default value so that the calling test can go on. The failure is already
        // recorded, and later expectations may fail because of it.
        return T{};
    }
    // The comparison is made only when both reads succeeded, since a failed one has no value to
    // look at.
    if (b) {
        EXPECT_EQ(*r, *b);
    }
    return std::move(*r);
}

// The default written out is the golden text; it, {} and [] all read back as the default.
template <class T>
void golden(const char* name, const T& value, std::string_view expected,
            bool record_default = true) {
    // Names the record in each failure, as the golden test runs through dozens of them in a single
    // body.
    SCOPED_TRACE(name);
    // An exact string comparison: it fixes key names, key order and number formatting as well as
    // the default values.
    EXPECT_EQ(to_json(value), expected);
    EXPECT_EQ(read<T>(expected), value);
    // Turned off for a value that is not what {} reads to. ExtraRotation needs an id and
    // ForgetRule a type, so for them {} and [] are faults.
    if (record_default) {
        EXPECT_EQ(read<T>("{}"), value);
        EXPECT_EQ(read<T>("[]"), value);
    }
}

// Builds the written form of a like counter from the parts that differ between presets. The
// strings are pasted in unescaped, so they must hold no quotes or backslashes, and `list` is the
// bare inside of a JSON array.
std::string like(std::string_view label, std::string_view icon, std::string_view color, int goal,
                 std::string_view list) {
    // The number is used twice, for goal and for goal_add, because the two are equal in each
    // preset checked here: 100 for Roses gives "goal":100 and "goal_add":100. `color` likewise
    // fills both icon_color and bar_color.
    const std::string g = std::to_string(goal);
    return R"({"design":"classic","label":")" + std::string(label) +
           R"(","show_label":true,"icon":")" + std::string(icon) + R"(","icon_color":")" +
           std::string(color) +
           R"(","number_format":"full","font":"poppins","weight":"black","number_color":"#FFFFFF",)"
           R"("label_color":"#FFFFFF","outline":true,"outline_color":"#000000","shadow":true,)"
           R"("background":false,"background_color":"#000000","background_opacity":60,"radius":24,)"
           R"("layout":"horizontal","animation":"pulse","count_up":true,"goal":)" +
           g + R"(,"goal_mode":"add","goal_add":)" + g + R"(,"goal_multiplier":2,"goal_list":[)" +
           std::string(list) + R"(],"show_goal":true,"show_bar":true,"bar_color":")" +
           std::string(color) +
           R"(","celebrate":true,"separator":"dash","uppercase":false,"show_percent":true,)"
           R"("finish":"flat"})";
}

// `celebrate` goes in without quotes and so must be the word true or false. The three parameters
// are all that sets the contest's board apart from the plain top donors board.
std::string top(std::string_view title, std::string_view accent, std::string_view celebrate) {
    return R"({"design":"list","places":5,"title":")" + std::string(title) +
           R"(","show_title":true,"show_avatars":true,"show_coins":true,"number_format":"full",)"
           R"("show_challenge":true,"show_empty":true,"crown":true,"medals":true,"font":"poppins",)"
           R"("weight":"bold","uppercase":false,"text_color":"#FFFFFF","accent_color":")" +
           std::string(accent) +
           R"(","outline":false,"outline_color":"#000000","shadow":true,"background":true,)"
           R"("background_color":"#0B0B10","background_opacity":70,"radius":18,"animate":true,)"
           R"("celebrate":)" +
           std::string(celebrate) + R"(,"finish":"flat"})";
}

// Alert contents differ only in their text by default; visual, sound, volume and until_end are the
// same for each one checked below.
std::string content(std::string_view text) {
    return R"({"text":")" + std::string(text) +
           R"(","visual":null,"sound":null,"volume":80,"until_end":true})";
}

// Serves both as the golden text of the record and as the expected result when a row's input holds
// nothing but unknown keys.
const std::string like_default = like("Likes", "heart", "#FF3B6B", 1000, "1000,5000,10000,50000");
// Used again inside ExtraRotation, both in the golden test and in the rows for lists of rotations.
const std::string rotation_default =
    R"({"name":"","items":["best-gift","best-combo"],"seconds":5,"transition":"fade"})";
const std::string donor_default =
    R"({"user_id":0,"handle":"","nickname":"","avatar":null,"coins":0})";
// Nested in the default PointsEntry below, so a new field in the totals changes both golden texts
// through this one string.
const std::string totals_default =
    R"({"coins":0,"hearts":0,"lives":0,"comments":0,"like_points":0,"shares":0,"followed":false,)"
    R"("subscribes":0,"podium":[0,0,0],"imported":0})";
const std::string points_default =
    R"({"per_coin":1,"heart":100,"presence":10,"comment":1,"comments_max":100,)"
    R"("likes_per_point":10,"likes_max":100,"share":10,"shares_max":3,"follow":50,)"
    R"("subscribe":1000,"podium":[100,50,25]})";

// Each call checks four things: the default is written as the given text, and that text, {} and []
// all read back to the default. Adding, renaming or moving a field, or changing its default, makes
// the matching entry here fail.
TEST(WidgetRecords, DefaultsWrittenOut) {
    golden("LikeCounterSettings", LikeCounterSettings{}, like_default);
    // The counter inside a gift goal is not a plain LikeCounterSettings: it has its own label,
    // icon, goal and list. An outer {} has to bring back this preset, not the "Likes" one.
    golden("GiftGoalSettings", GiftGoalSettings{},
           R"({"gifts":[5655],"counter":)" +
               like("Roses", "none", "#FF3B6B", 100, "100,250,500,1000") + "}");
    // Three counters of the same type, each with a default of its own. A goal need not be in its
    // list: shares start at 20 while the list holds 10, 25, 50 and 100.
    golden("MetricGoals", MetricGoals{},
           R"({"coins":)" + like("Pièces", "coin", "#FBBF24", 1000, "500,1000,2500,5000") +
               R"(,"follows":)" + like("Follows", "follow", "#FF3B6B", 50, "10,25,50,100") +
               R"(,"shares":)" + like("Partages", "share", "#34D399", 20, "10,25,50,100") + "}");
    golden("TopDonorsSettings", TopDonorsSettings{}, top("Top donateurs", "#FFC83D", "true"));
    // The board differs from TopDonorsSettings{} in its title and in celebrate being false.
    golden("ContestSettings", ContestSettings{},
           R"({"period":"last_days","starts_at":0,"ends_at":0,"days":7,"show_countdown":true,)"
           R"("board":)" +
               top("Top de la semaine", "#FFC83D", "false") + "}");
    golden("BestGiftSettings", BestGiftSettings{},
           R"({"design":"showcase","title":"Meilleur cadeau","show_title":true,"show_avatar":true,)"
           R"("show_price":true,"number_format":"full","empty_text":"Qui enverra le plus beau )"
           R"(cadeau ?","font":"poppins","weight":"bold","uppercase":false,"text_color":"#FFFFFF",)"
           R"("accent_color":"#FFC83D","outline":false,"outline_color":"#000000","shadow":true,)"
           R"("background":true,"background_color":"#0B0B10","background_opacity":70,"radius":20,)"
           R"("animate":true,"finish":"flat"})");
    golden("JarSettings", JarSettings{},
           R"({"title":"Pot de pièces","show_title":true,"goal":1000,"show_count":true,)"
           R"("number_format":"full","font":"poppins","text_color":"#FFFFFF",)"
           R"("accent_color":"#FFC83D","jar_color":"#BFE6FF","finish":"flat"})");
    golden("CounterSettings", CounterSettings{},
           R"({"design":"line","label":"Wins","show_label":true,"separator":"colon",)"
           R"("show_goal":true,"goal":10,"plus_sign":false,"font":"poppins","weight":"black",)"
           R"("uppercase":true,"label_color":"#FFFFFF","number_color":"#FFFFFF",)"
           R"("sign_colors":true,"positive_color":"#4ADE80","negative_color":"#FF4D4D",)"
           R"("accent_color":"#FF3B6B","outline":true,"outline_color":"#000000","shadow":true,)"
           R"("background":false,"background_color":"#000000","background_opacity":60,)"
           R"("radius":24,"animate":true,"show_changes":true,"celebrate":true,"step":1,)"
           R"("finish":"flat"})");
    golden("TimerSettings", TimerSettings{},
           R"({"design":"digits","label":"Temps restant","show_label":true,"show_icon":true,)"
           R"("font":"poppins","weight":"black","uppercase":false,"text_color":"#FFFFFF",)"
           R"("accent_color":"#FF3B6B","outline":true,"outline_color":"#000000","shadow":true,)"
           R"("background":false,"background_color":"#000000","background_opacity":60,)"
           R"("radius":24,"warn_seconds":10,"warn_color":"#FF4D4D","show_changes":true,)"
           R"("finish":"flat"})");
    golden("ScoreSettings", ScoreSettings{},
           R"({"duration_secs":8,"show_neighbors":true,"top_count":5,"score_cooldown_secs":30,)"
           R"("top_cooldown_secs":30,"font":"poppins","text_color":"#FFFFFF",)"
           R"("accent_color":"#FFC83D","background":true,"background_color":"#0B0B10",)"
           R"("background_opacity":80,"radius":22,"finish":"flat"})");
    golden("WheelSettings", WheelSettings{},
           R"({"title":"","palette":"vivid","font":"poppins","accent_color":"#FFFFFF",)"
           R"("show_result":true})");
    golden("RotationSettings", RotationSettings{}, rotation_default);
    // The id is given by hand because it has no default, and the empty braces leave the settings
    // at theirs.
    golden("ExtraRotation", ExtraRotation{"0a1b2c3d", {}},
           R"({"id":"0a1b2c3d","settings":)" + rotation_default + "}", false);
    golden("AlertVisual", AlertVisual{}, R"({"asset":"","kind":"image","width":0,"height":0})");
    golden("AlertContent", AlertContent{}, content(""));
    golden("GiftAlert", GiftAlert{},
           R"({"gifts":[],"from_coins":1000,"content":)" +
               content("Merci {pseudo} pour tes {pieces} pièces !") + "}");
    // Each kind of alert has its own default text. The words in braces, such as {pseudo}, are part
    // of the stored text and are written out as they stand.
    golden("ScreenAlertSettings", ScreenAlertSettings{},
           R"({"gifts":true,"min_coins":1,"follows":true,"shares":true,"super_fans":true,)"
           R"("gift":)" +
               content("{pseudo} a envoyé {cadeau} ×{nombre}") + R"(,"gift_alerts":[],"follow":)" +
               content("{pseudo} te suit !") + R"(,"share":)" +
               content("{pseudo} a partagé le live !") + R"(,"super_fan":)" +
               content("{pseudo} est devenu super fan !") +
               R"(,"seconds":5,"design":"card","text_place":"auto","visual_size":100,)"
               R"("font":"poppins","text_color":"#FFFFFF","accent_color":"#FF3B6B",)"
               R"("background_color":"#0B0B10","background_opacity":85,"radius":24,)"
               R"("finish":"flat"})");
    golden("AutoclickSettings", AutoclickSettings{},
           R"({"enabled":true,"sensitivity":"normal","pause_minutes":5})");
    golden("GiftAnimSettings", GiftAnimSettings{}, R"({"off":[]})");
    // Permissions that may be unset are written as null, not left out. `pauses` and `battle` are
    // fields of the record too, but have no place in this text because they are not written.
    golden("ModeratorAccess", ModeratorAccess{},
           R"({"enabled":true,"pause_tts":true,"skip_speech":true,"pause_actions":true,)"
           R"("clear_queue":true,"actions":"all","action_ids":[],"pause_alerts":true,)"
           R"("counter_step":true,"counter_set":true,"timer_add":true,"timer_change":true,)"
           R"("battle_start":true,"battle_end":true,"challenge_start":null,)"
           R"("challenge_cancel":null,"battle_setup":null,"challenge_setup":null,)"
           R"("poll_run":null,"poll_setup":null,"top":true,"activity":true})");
    golden("PointsSettings", PointsSettings{}, points_default);
    golden("ViewerTotals", ViewerTotals{}, totals_default);
    golden("PointsEntry", PointsEntry{},
           R"({"rank":0,"user_id":0,"handle":"","nickname":"","avatar":null,"points":0,)"
           R"("totals":)" +
               totals_default + "}");
    golden("PointsBoard", PointsBoard{},
           R"({"settings":)" + points_default +
               R"(,"viewers":0,"kept":0,"room":0,"places":0,"query":"","offset":0,"found":0,)"
               R"("entries":[]})");
    // A union is written as an object with its type first, followed by the fields of the chosen
    // alternative only: days for AbsentFor, count for Fewest.
    golden("ForgetRule", ForgetRule{ForgetRule::AbsentFor{30}},
           R"({"type":"absent_for","days":30})", false);
    golden("ForgetRule", ForgetRule{ForgetRule::Fewest{100}}, R"({"type":"fewest","count":100})",
           false);
    golden("PollSettings", PollSettings{},
           R"({"question":"On joue à quoi ensuite ?","options":["Minecraft","Fortnite","GTA"],)"
           R"("duration_secs":60,"font":"poppins","text_color":"#FFFFFF",)"
           R"("accent_color":"#FF3B6B","background_color":"#0B0B10","background_opacity":80,)"
           R"("finish":"flat"})");
    golden("ChallengeSettings", ChallengeSettings{},
           R"({"title":"Défi !","metric":"coins","goal":100,"gifts":[5655],"duration_secs":120,)"
           R"("reward":"Coffre de 20 pièces","success_text":"Défi réussi !",)"
           R"("fail_text":"Raté… la prochaine fois !","font":"poppins","text_color":"#FFFFFF",)"
           R"("accent_color":"#FBBF24","background_color":"#0B0B10","background_opacity":80,)"
           R"("finish":"flat"})");
    // The teams come from the battle's own default, with a name, color and gift each.
    golden("BattleSettings", BattleSettings{},
           R"({"title":"Battle !","teams":[{"name":"Rouges","color":"#FF3B6B","gifts":[5655]},)"
           R"({"name":"Bleus","color":"#3B82F6","gifts":[5269]}],"duration_secs":180,)"
           R"("count":"coins","font":"poppins","text_color":"#FFFFFF",)"
           R"("background_color":"#0B0B10","background_opacity":80,"finish":"flat"})");
    // A team on its own is neutral, without gifts. This is what fills the gaps of a team that is
    // given in part, in place of the Rouges or Bleus values.
    golden("BattleTeam", BattleTeam{}, R"({"name":"Équipe","color":"#FF3B6B","gifts":[]})");
    golden("LikeCounterState", LikeCounterState{}, R"({"live_total":0})");
    golden("Donor", Donor{}, donor_default);
    golden("GiftCount", GiftCount{}, R"({"gift_id":0,"count":0})");
    golden("LiveCounts", LiveCounts{}, R"({"coins":0,"follows":0,"shares":0})");
    golden("StreakStatus", StreakStatus{},
           R"({"weekly_lives":0,"current":0,"best":0,"this_week":0,"days_left":0,)"
           R"("week_done":false,"joker_ready":false,"joker_used_last_week":false,"week_start":0})");
    golden("TimerStatus", TimerStatus{}, R"({"remaining_ms":0,"total_ms":0})");
    golden("BattleStatus", BattleStatus{},
           R"({"id":0,"phase":"idle","remaining_ms":0,"total_ms":0,"scores":[0,0]})");
    // The goal is 0 here and 100 in ChallengeSettings: a default status does not take over the
    // default settings.
    golden("ChallengeStatus", ChallengeStatus{},
           R"({"id":0,"phase":"idle","remaining_ms":0,"total_ms":0,"progress":0,"goal":0})");
    golden("PollStatus", PollStatus{},
           R"({"id":0,"phase":"idle","remaining_ms":0,"total_ms":0,"options":[],"votes":[]})");
    golden("BestGift", BestGift{},
           R"({"gift_id":0,"name":"","coins":0,"count":0,"donor":)" + donor_default + "}");
}

// size() counts UTF-8 bytes, not letters. "Défi !" has six characters and seven bytes because é
// takes two. The counts catch what the eye misses in the golden texts, such as a no-break space
// before the exclamation mark, which would add a byte.
TEST(WidgetRecords, DefaultTextsByteForByte) {
    // Thirty-six characters, of which é and × take two bytes each, make 38.
    EXPECT_EQ(ScreenAlertSettings{}.gift.text.size(), 38u);
    EXPECT_EQ(ScreenAlertSettings{}.follow.text.size(), 18u);
    EXPECT_EQ(ScreenAlertSettings{}.share.text.size(), 29u);
    EXPECT_EQ(ScreenAlertSettings{}.super_fan.text.size(), 31u);
    EXPECT_EQ(GiftAlert{}.content.text.size(), 42u);
    EXPECT_EQ(PollSettings{}.question.size(), 25u);
    EXPECT_EQ(ChallengeSettings{}.title.size(), 7u);
    EXPECT_EQ(ChallengeSettings{}.reward.size(), 20u);
    EXPECT_EQ(ChallengeSettings{}.success_text.size(), 15u);
    // Written with byte escapes so that the check does not depend on how this source file is
    // encoded: C3 A9 is é and E2 80 A6 is the ellipsis.
    EXPECT_EQ(ChallengeSettings{}.fail_text, "Rat\xC3\xA9\xE2\x80\xA6 la prochaine fois !");
    // The literal is cut in two because a hex escape takes in every hex digit that follows it: in
    // "\xA8ces" the c and e would be read as part of the number.
    EXPECT_EQ(default_settings(GoalMetric{0}).label,
              "Pi\xC3\xA8"
              "ces");
    EXPECT_EQ(ScreenAlertSettings{}.gift.text,
              "{pseudo} a envoy\xC3\xA9 {cadeau} \xC3\x97{nombre}");
}

// Presets are compared as whole records, so one that changes a field not listed here fails too.
TEST(WidgetRecords, PresetsOfWholeRecords) {
    // Likers is the default board with two changes, the title and the accent color.
    TopDonorsSettings likers;
    likers.title = "Top likers";
    likers.accent_color = "#FF3B6B";
    EXPECT_EQ(TopDonorsSettings::likers(), likers);

    // Holds the only four fields in which a preset may differ from BestGiftSettings{}.
    struct Card {
        BestGiftSettings preset;
        std::string title, empty, accent;
        bool price;
    };
    // The order of last_people_defaults() counts: share, like, comment, super fan. The price is
    // shown on the two cards about gifts and hidden on those about a follower or the other people.
    const Card cards[] = {
        {BestGiftSettings::combo(), "Meilleur combo", "Qui fera le plus long combo ?", "#FFC83D",
         true},
        {BestGiftSettings::last_gift(), "Dernier cadeau", "Le prochain cadeau s'affichera ici",
         "#FF3B6B", true},
        {BestGiftSettings::last_follower(), "Dernier follower", "Suis le live pour apparaître ici",
         "#2DD4BF", false},
        {last_people_defaults()[0], "Dernier partage", "Partage le live pour apparaître ici",
         "#34D399", false},
        {last_people_defaults()[1], "Dernier like", "Like le live pour apparaître ici", "#FF4D8D",
         false},
        {last_people_defaults()[2], "Dernier commentaire", "Écris dans le chat pour apparaître ici",
         "#60A5FA", false},
        {last_people_defaults()[3], "Dernier super fan", "Deviens super fan pour apparaître ici",
         "#A78BFA", false},
    };
    for (const auto& c : cards) {
        SCOPED_TRACE(c.title);
        // Starts from a fresh default for each card, so nothing carries over from the card before.
        BestGiftSettings expected;
        expected.title = c.title;
        expected.empty_text = c.empty;
        expected.accent_color = c.accent;
        expected.show_price = c.price;
        EXPECT_EQ(c.preset, expected);
    }
    // Looking a preset up by its enum value must lead to the same entry as its place in the array,
    // here index 2.
    EXPECT_EQ(default_settings(LastPerson::Comment), last_people_defaults()[2]);

    // With this preset the permissions that are null by default all become true, so none of them
    // is left unset.
    const ModeratorAccess all = ModeratorAccess::preset(AccessPreset::Everything);
    EXPECT_EQ(to_json(all).find("pauses"), std::string::npos);
    // The searched text ends with the closing brace, which also proves that `activity` is the last
    // key written and that nothing follows it.
    EXPECT_NE(to_json(all).find(R"("challenge_start":true,"challenge_cancel":true,)"
                                R"("battle_setup":true,"challenge_setup":true,"poll_run":true,)"
                                R"("poll_setup":true,"top":true,"activity":true})"),
              std::string::npos);
}

// A present nested record fills its gaps from its own default, never from the outer preset.
TEST(WidgetRecords, PresentNestedRecordsTakeTheirOwnDefaults) {
    // Counter is absent, so it keeps what the outer record's default gave it. In the next line it
    // is present but empty, and reads as a plain LikeCounterSettings.
    EXPECT_EQ(read<GiftGoalSettings>(R"({"gifts":[]})").counter, gift_goal_counter());
    EXPECT_EQ(read<GiftGoalSettings>(R"({"counter":{}})").counter, LikeCounterSettings{});
    // Giving only a goal drops the rest of the Roses preset: the label becomes "Likes", the icon
    // the heart, and goal_add 1000 instead of 100.
    const auto goal = read<GiftGoalSettings>(R"({"counter":{"goal":300}})");
    EXPECT_EQ(goal.counter.label, "Likes");
    EXPECT_EQ(goal.counter.icon, LikeIcon::Heart);
    EXPECT_EQ(goal.counter.goal, 300);
    EXPECT_EQ(goal.counter.goal_add, 1000);
    // The outer brackets are the record in its array form, and the inner ones its first field,
    // gifts. The counter is past the end of the array and keeps the outer preset.
    EXPECT_EQ(read<GiftGoalSettings>(R"([[7,-3]])").gifts, (std::vector<std::int64_t>{7, -3}));
    EXPECT_EQ(read<GiftGoalSettings>(R"([[7,-3]])").counter, gift_goal_counter());

    // Coins is present, so it loses its "Pièces" label, whereas follows and shares are absent and
    // keep theirs. "likes" is not a field of this record, so the 1 is skipped without a type
    // check.
    const auto metrics = read<MetricGoals>(R"({"coins":{"goal":5},"likes":1})");
    EXPECT_EQ(metrics.coins.label, "Likes");
    EXPECT_EQ(metrics.coins.goal, 5);
    EXPECT_EQ(metrics.follows, MetricGoals{}.follows);
    EXPECT_EQ(metrics.shares, MetricGoals{}.shares);

    EXPECT_EQ(read<ContestSettings>("{}").board, TopDonorsSettings::contest());
    // Setting just the number of places turns the contest's board into a plain one: the title is
    // no longer "Top de la semaine", and celebrate goes from false to true.
    const auto board = read<ContestSettings>(R"({"board":{"places":3}})").board;
    EXPECT_EQ(board.title, "Top donateurs");
    EXPECT_TRUE(board.celebrate);
    EXPECT_EQ(board.places, 3);
    EXPECT_EQ(read<ContestSettings>(R"(["dates"])").board, TopDonorsSettings::contest());

    // An empty content object gives an empty text, while leaving content out keeps the "Merci"
    // text.
    EXPECT_EQ(read<GiftAlert>(R"({"content":{}})").content, AlertContent{});
    EXPECT_EQ(read<GiftAlert>(R"([[1]])").content, GiftAlert{}.content);
    // The same rule for one alert among several: gift loses its text because it is present, and
    // follow, which is absent, keeps its own.
    const auto alerts = read<ScreenAlertSettings>(R"({"gift":{"volume":50},"seconds":9})");
    EXPECT_EQ(alerts.gift.text, "");
    EXPECT_EQ(alerts.gift.volume, 50);
    EXPECT_EQ(alerts.follow, ScreenAlertSettings{}.follow);

    // The elements of a fixed array follow the rule as well: {} at index 0 is a neutral
    // BattleTeam, not the Rouges team that stands there by default.
    const auto battle = read<BattleSettings>(R"({"teams":[{},{"name":"B"}]})");
    EXPECT_EQ(battle.teams[0], BattleTeam{});
    EXPECT_EQ(battle.teams[1].name, "B");
    EXPECT_EQ(read<BattleSettings>(R"({"title":"T"})").teams, BattleSettings{}.teams);

    EXPECT_EQ(read<ExtraRotation>(R"({"id":"x"})").settings, RotationSettings{});
    EXPECT_EQ(read<ExtraRotation>(R"(["x"])").settings, RotationSettings{});
    // An empty list is a value like any other and is not filled up with the default items.
    EXPECT_EQ(read<RotationSettings>(R"({"items":[]})").items, std::vector<std::string>{});
    // Heart stays at 100 because that is PointsSettings' own default; a present record only
    // replaces the fields it names.
    EXPECT_EQ(read<PointsBoard>(R"({"settings":{"podium":[1,2,3]}})").settings.heart, 100u);
}

// Some fields are accepted on input and kept in the record, but left out when it is written, so
// they do not survive a round trip.
TEST(WidgetRecords, ReadButNeverWritten) {
    // The written result equals the default, so reading gift_text does not change gift.text by
    // itself. The fields are still type checked: null and strings pass, a number does not.
    check_rows<ScreenAlertSettings>({
        {R"({"gift_text":"x","follow_text":null,"share_text":"y","super_fan_text":"z"})",
         to_json(ScreenAlertSettings{})},
        {R"({"gift_text":5})", "ERR invalid type: integer `5`, expected a string"},
    });
    // A null reads as an unset value, not as an empty string.
    auto alerts = read<ScreenAlertSettings>(R"({"gift_text":"x"})");
    EXPECT_EQ(alerts.gift_text, "x");
    EXPECT_EQ(alerts.follow_text, std::nullopt);

    // poll_run shares the optional type but is written, unlike the two others. It is false here,
    // which differs from its unset default.
    auto access = read<ModeratorAccess>(R"({"pauses":false,"battle":true,"poll_run":false})");
    EXPECT_EQ(access.pauses, false);
    EXPECT_EQ(access.battle, true);
    EXPECT_EQ(access.poll_run, false);
    EXPECT_EQ(to_json(access).find("pauses"), std::string::npos);
    // The closing quote is part of the search so that battle_start, battle_end and battle_setup do
    // not match.
    EXPECT_EQ(to_json(access).find("battle\""), std::string::npos);
}

// The settings policy's faults, on a flat record.
TEST(WidgetRecords, FlatRecordFaults) {
    // The end of the fault message for an unknown icon, with the variants in declaration order.
    const std::string icons =
        "one of `none`, `heart`, `thumb`, `star`, `flame`, `coin`, `follow`, `share`";
    const std::string bad_icon = "ERR unknown variant `Heart`, expected " + icons;
    // Several spellings of the icon must lead to one result. It is computed from a record with
    // only the icon changed, so it follows any later change of the defaults.
    const std::string icon_none = [] {
        LikeCounterSettings s;
        s.icon = LikeIcon::None;
        return to_json(s);
    }();
    // A value for each of the 33 fields, in declaration order. Those checked further down, such as
    // goal, goal_mode, separator and finish, differ from their defaults, so a slot read into the
    // wrong field would show.
    const std::string full33 =
        R"(["classic","Likes",true,"heart","#FF3B6B","full","poppins","black","#FFFFFF",)"
        R"("#FFFFFF",true,"#000000",true,false,"#000000",60,24,"horizontal","pulse",true,)"
        R"(-5,"list",0,0,[],true,true,"#FF3B6B",true,"dot",true,false,"glass"])";
    // Cuts off the closing bracket and appends one element too many.
    const std::string array34 = full33.substr(0, full33.size() - 1) + ",1]";
    // The two paths differ in a few places. {"none":{}} is accepted as a variant without data by
    // the tree path only, and an object with no key or two keys gets a more general fault from the
    // text path. Unknown keys are skipped whatever they hold and may even repeat, as "x" does,
    // while a repeated known key is a fault even when both values are equal.
    check_rows<LikeCounterSettings>({
        {"null", "ERR invalid type: null, expected struct LikeCounterSettings"},
        {"1", "ERR invalid type: integer `1`, expected struct LikeCounterSettings"},
        {R"({"label":null})", "ERR invalid type: null, expected a string"},
        {R"({"background_opacity":256})", "ERR invalid value: integer `256`, expected u8"},
        {R"({"background_opacity":60.0})", "ERR invalid type: floating point `60.0`, expected u8"},
        {R"({"radius":-1})", "ERR invalid value: integer `-1`, expected u32"},
        {R"({"radius":24.0})", "ERR invalid type: floating point `24.0`, expected u32"},
        {R"({"goal":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"show_bar":"true"})", "ERR invalid type: string \"true\", expected a boolean"},
        {R"({"icon":"Heart"})", bad_icon},
        {R"({"icon":"none"})", icon_none},
        {R"({"icon":{"none":null}})", icon_none},
        {R"({"icon":{"none":{}}})", icon_none, "ERR invalid type: map, expected unit"},
        {R"({"icon":{"none":1}})", "ERR invalid type: integer `1`, expected unit"},
        {R"({"icon":{}})", "ERR invalid value: map, expected map with a single key",
         "ERR expected value"},
        {R"({"icon":{"none":null,"heart":null}})",
         "ERR invalid value: map, expected map with a single key", "ERR expected value"},
        {R"({"icon":1})", "ERR invalid type: integer `1`, expected string or map",
         "ERR expected value"},
        {R"({"layout":"diagonal"})",
         "ERR unknown variant `diagonal`, expected `horizontal` or `vertical`"},
        {R"({"label":"a","label":"a"})", "ERR duplicate field `label`"},
        {R"({"Label":1,"12":[[]],"x":{"y":null},"x":2})", like_default},
        {array34, "ERR invalid length 34, expected 33 elements in sequence",
         "ERR trailing characters"},
    });
    // Five values fill the first five fields, and the sixth, number_format, is the first to keep
    // its default.
    const auto five = read<LikeCounterSettings>(R"(["bar","Vues",false,"star","#000"])");
    EXPECT_EQ(five.design, CounterDesign::Bar);
    EXPECT_EQ(five.icon_color, "#000");
    EXPECT_EQ(five.number_format, NumberFormat::Full);
    // A negative goal is kept as it is: reading checks the type, not whether the value makes
    // sense.
    const auto full = read<LikeCounterSettings>(full33);
    EXPECT_EQ(full.goal, -5);
    EXPECT_EQ(full.goal_mode, GoalMode::List);
    EXPECT_EQ(full.separator, Separator::Dot);
    EXPECT_EQ(full.finish, Finish::Glass);
    EXPECT_EQ(tree_path<LikeCounterSettings>(R"({"icon":"Heart"})"), bad_icon);
}

// Nested records, lists, fixed arrays and optional values.
TEST(WidgetRecords, NestedListAndArrayFaults) {
    // A nested record may be absent, but it may not be null.
    check_rows<ContestSettings>({
        {R"({"board":null})", "ERR invalid type: null, expected struct TopDonorsSettings"},
        {R"({"period":"Dates"})", "ERR unknown variant `Dates`, expected `dates` or `last_days`"},
        {R"({"days":-1})", "ERR invalid value: integer `-1`, expected u32"},
        {R"({"starts_at":1.5})", "ERR invalid type: floating point `1.5`, expected i64"},
    });
    // A fixed array has to have exactly its two elements. Too few give the same fault on both
    // paths; with too many, the tree path counts them and the text path stops at the third.
    // Elements are read before the length is judged, so ["a","b","c",1] fails on "c", which is no
    // list of gifts, and not on its fourth element.
    check_rows<BattleSettings>({
        {R"({"teams":null})", "ERR invalid type: null, expected an array of length 2"},
        {R"({"teams":{}})", "ERR invalid type: map, expected an array of length 2"},
        {R"({"teams":[]})", "ERR invalid length 0, expected an array of length 2"},
        {R"({"teams":[{}]})", "ERR invalid length 1, expected an array of length 2"},
        {R"({"teams":[{},{},{}]})", "ERR invalid length 3, expected 2 elements in sequence",
         "ERR trailing characters"},
        {R"({"teams":[null,{}]})", "ERR invalid type: null, expected struct BattleTeam"},
        {R"({"teams":[{"gifts":null},{}]})", "ERR invalid type: null, expected a sequence"},
        {R"({"teams":[{"name":"a","name":"b"},{}]})", "ERR duplicate field `name`"},
        {R"({"teams":[["a","b","c",1],{}]})",
         "ERR invalid type: string \"c\", expected a sequence"},
        {R"({"teams":[["a","b",[],1],{}]})",
         "ERR invalid length 4, expected 3 elements in sequence", "ERR trailing characters"},
    });
    // The podium must hold three numbers: unlike a record in array form, a short fixed array is
    // not filled up from the default.
    check_rows<PointsSettings>({
        {R"({"podium":[1,2]})", "ERR invalid length 2, expected an array of length 3"},
        {R"({"podium":5})", "ERR invalid type: integer `5`, expected an array of length 3"},
        {R"({"share":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
    });
    // A fault deep inside comes out as it is, without the path that led to it: the same message
    // would appear for a volume in any of the alerts.
    check_rows<ScreenAlertSettings>({
        {R"({"gift_alerts":null})", "ERR invalid type: null, expected a sequence"},
        {R"({"gift_alerts":[1]})", "ERR invalid type: integer `1`, expected struct GiftAlert"},
        {R"({"gift_alerts":[{"content":null}]})",
         "ERR invalid type: null, expected struct AlertContent"},
        {R"({"gift":{"visual":5}})", "ERR invalid type: integer `5`, expected struct AlertVisual"},
        {R"({"gift":{"volume":256}})", "ERR invalid value: integer `256`, expected u8"},
        {R"({"gift_alerts":[{"gifts":[9223372036854775808]}]})",
         "ERR invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"text_place":"middle"})",
         "ERR unknown variant `middle`, expected one of `auto`, `below`, `above`, `left`, "
         "`right`, `on_top`, `on_middle`, `on_bottom`"},
    });
    // In [[5655,5655,-1]] the outer brackets are the record and the inner ones its only field.
    // Duplicates and negative ids are kept in order. The fault for an extra element says "1
    // element", in the singular.
    check_rows<GiftAnimSettings>({
        {R"([[5655,5655,-1]])", R"({"off":[5655,5655,-1]})"},
        {R"([[5655],1])", "ERR invalid length 2, expected 1 element in sequence",
         "ERR trailing characters"},
        {R"({"off":null})", "ERR invalid type: null, expected a sequence"},
    });
    // Two nulls for an optional field are still a duplicate: what counts is that the key was seen,
    // not whether a value was set.
    check_rows<ModeratorAccess>({
        {R"({"enabled":"true"})", "ERR invalid type: string \"true\", expected a boolean"},
        {R"({"action_ids":null})", "ERR invalid type: null, expected a sequence"},
        {R"({"actions":1})", "ERR invalid type: integer `1`, expected string or map",
         "ERR expected value"},
        {R"({"poll_run":"x"})", "ERR invalid type: string \"x\", expected a boolean"},
        {R"({"poll_run":null,"poll_run":null})", "ERR duplicate field `poll_run`"},
    });
    // The array ends just before `actions`, the sixth field, which therefore stays at All; the
    // optional permissions after it stay unset.
    const auto access = read<ModeratorAccess>("[false,true,true,true,true]");
    EXPECT_FALSE(access.enabled);
    EXPECT_EQ(access.actions, ActionAccess::All);
    EXPECT_EQ(access.poll_setup, std::nullopt);
    // A fixed array can also be read as the outermost value. Each {} gives a plain
    // BestGiftSettings, not the entry that last_people_defaults() has at that index.
    const auto first_card = read<std::array<BestGiftSettings, 4>>("[{},{},{},{}]");
    EXPECT_EQ(first_card[3], BestGiftSettings{});
    check_rows<std::array<BestGiftSettings, 4>>({
        {"[{},{},{}]", "ERR invalid length 3, expected an array of length 4"},
        {"[{},{},{},null]", "ERR invalid type: null, expected struct BestGiftSettings"},
    });
    // Null is allowed here because the elements are optional. It leaves the slot empty and keeps
    // the others in place, so the gift is found at index 2.
    const auto people =
        read<std::array<std::optional<BestGift>, 4>>(R"([null,null,{"name":"x"},null])");
    EXPECT_FALSE(people[1]);
    EXPECT_EQ(people[2]->name, "x");
}

// A record with a required field, and a list of them.
TEST(WidgetRecords, ExtraRotations) {
    // The expected text for the id "x"; the list rows below cut it up to put in another id.
    const std::string one = R"({"id":"x","settings":)" + rotation_default + "}";
    // Settings may be left out in both forms, but the id may not. An empty object names the
    // missing field, whereas an empty array can only report its length.
    check_rows<ExtraRotation>({
        {R"({"id":"x"})", one},
        {R"(["x"])", one},
        {R"({"settings":{}})", "ERR missing field `id`"},
        {"{}", "ERR missing field `id`"},
        {"[]", "ERR invalid length 0, expected struct ExtraRotation with 2 elements"},
        {R"(["x",{},1])", "ERR invalid length 3, expected 2 elements in sequence",
         "ERR trailing characters"},
        {"null", "ERR invalid type: null, expected struct ExtraRotation"},
    });
    // {"id":" is seven characters long, so the x sits at index 7 and the two substr calls swap it
    // for an a. Reading does not check that ids are unique: both entries with the id "a" are kept.
    check_rows<std::vector<ExtraRotation>>({
        {"[]", "[]"},
        {"null", "ERR invalid type: null, expected a sequence"},
        {R"([{"id":"a"},{"id":"a"}])", "[" + one.substr(0, 7) + "a" + one.substr(8) + "," +
                                           one.substr(0, 7) + "a" + one.substr(8) + "]"},
    });
    // The list of items takes strings only, and a number among them fails the whole record.
    check_rows<RotationSettings>({
        {R"({"items":["a",1]})", "ERR invalid type: integer `1`, expected a string"},
        {R"({"transition":"Fade"})",
         "ERR unknown variant `Fade`, expected one of `fade`, `slide`, `cut`"},
        {R"({"seconds":2.5})", "ERR invalid type: floating point `2.5`, expected u32"},
    });
}

// A union tagged inside its object.
TEST(WidgetRecords, ForgetRules) {
    // Expected from several spellings of the same rule, whatever the order of the keys or the
    // form.
    const std::string fewest5 = R"({"type":"fewest","count":5})";
    // The type may come after the other keys. In array form it comes first and the lengths count
    // only what follows it, so ["fewest"] has length 0 and ["fewest",1,2] length 2. The tree path
    // also takes the type as an index, where 1 is fewest and 2 is out of range; the text path
    // refuses numbers. A key of the other alternative, such as days beside fewest, is unknown and
    // ignored.
    check_rows<ForgetRule>({
        {R"({"count":5,"type":"fewest"})", fewest5},
        {R"({"type":"fewest","count":5,"days":1})", fewest5},
        {R"(["fewest",5])", fewest5},
        {R"({"type":1,"count":5})", fewest5,
         "ERR invalid type: integer `1`, expected variant identifier"},
        {R"({"type":"absent_for","days":4294967295,"x":[]})",
         R"({"type":"absent_for","days":4294967295})"},
        {"5", "ERR invalid type: integer `5`, expected internally tagged enum ForgetRule"},
        {"{}", "ERR missing field `type`"},
        {"[]", "ERR missing field `type`"},
        {R"({"type":"fewest","type":"fewest"})", "ERR duplicate field `type`"},
        {R"({"type":"Fewest","count":5})",
         "ERR unknown variant `Fewest`, expected `absent_for` or `fewest`"},
        {R"({"type":2,"count":5})",
         "ERR invalid value: integer `2`, expected variant index 0 <= i < 2",
         "ERR invalid type: integer `2`, expected variant identifier"},
        {R"({"type":"fewest","days":30})", "ERR missing field `count`"},
        {R"({"type":"fewest","count":1,"count":2})", "ERR duplicate field `count`"},
        {R"(["fewest"])",
         "ERR invalid length 0, expected struct variant ForgetRule::Fewest with 1 element"},
        {R"(["absent_for"])",
         "ERR invalid length 0, expected struct variant ForgetRule::AbsentFor with 1 element"},
        {R"(["fewest",1,2])", "ERR invalid length 2, expected 1 element in sequence"},
        {R"({"type":"absent_for","days":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32"},
    });
}

// Short array forms fill their first fields and keep the rest; enum names are exact.
TEST(WidgetRecords, ShortArraysAndEnumNames) {
    // Two values set the design and the places, and the title after them keeps its default.
    const auto board = read<TopDonorsSettings>(R"(["ticker",3])");
    EXPECT_EQ(board.design, TopDesign::Ticker);
    EXPECT_EQ(board.places, 3);
    EXPECT_EQ(board.title, "Top donateurs");
    const auto jar = read<JarSettings>(R"(["Pot",false])");
    EXPECT_EQ(jar.title, "Pot");
    EXPECT_FALSE(jar.show_title);
    EXPECT_EQ(jar.goal, 1000u);
    // The goal is a u64 and holds its largest value exactly. The jar has no radius, so that key is
    // skipped.
    EXPECT_EQ(read<JarSettings>(R"({"goal":18446744073709551615,"radius":1})").goal,
              18446744073709551615u);
    const auto counter = read<CounterSettings>(R"(["big","Score"])");
    EXPECT_EQ(counter.design, CounterLook::Big);
    EXPECT_EQ(counter.label, "Score");
    EXPECT_EQ(counter.separator, Separator::Colon);
    // The three numbers land in duration_secs, show_neighbors and top_count; the radius, much
    // further on, stays at 22.
    const auto score = read<ScoreSettings>("[12,false,10]");
    EXPECT_EQ(score.duration_secs, 12u);
    EXPECT_FALSE(score.show_neighbors);
    EXPECT_EQ(score.top_count, 10u);
    EXPECT_EQ(score.radius, 22u);
    const auto poll = read<PollSettings>(R"(["Qui gagne ?"])");
    EXPECT_EQ(poll.question, "Qui gagne ?");
    EXPECT_EQ(poll.options, PollSettings{}.options);
    // The default has one gift, and an explicit empty list removes it instead of falling back to
    // it.
    EXPECT_EQ(read<ChallengeSettings>(R"({"gifts":[]})").gifts, std::vector<std::int64_t>{});
    // The third field, gift, is past the end of the array and so keeps its whole default, text
    // included.
    const auto alerts = read<ScreenAlertSettings>("[false,100]");
    EXPECT_FALSE(alerts.gifts);
    EXPECT_EQ(alerts.min_coins, 100u);
    EXPECT_EQ(alerts.gift, ScreenAlertSettings{}.gift);
    // The second value, 2, goes to `current`, which is why best is 5.
    const auto streak = read<StreakStatus>("[4,2,5]");
    EXPECT_EQ(streak.weekly_lives, 4);
    EXPECT_EQ(streak.best, 5u);
    EXPECT_EQ(read<GiftCount>("[5655,3]"), (GiftCount{5655, 3}));

    // A design that is neither a string nor an object is described in full by the tree path, while
    // the text path says only that it expected a value.
    check_rows<TimerSettings>({
        {R"({"design":3})", "ERR invalid type: integer `3`, expected string or map",
         "ERR expected value"},
        {R"({"design":"Pill"})",
         "ERR unknown variant `Pill`, expected one of `digits`, `ring`, `bar`, `pill`"},
    });
    check_rows<WheelSettings>({
        {R"({"palette":"aurora","slices":[1]})",
         R"({"title":"","palette":"aurora","font":"poppins","accent_color":"#FFFFFF",)"
         R"("show_result":true})"},
        {R"({"palette":5})", "ERR invalid type: integer `5`, expected string or map",
         "ERR expected value"},
    });
    // The object spelling of a variant is accepted here too and written back as a plain string.
    // Names stay case sensitive, so "Strict" is unknown.
    check_rows<AutoclickSettings>({
        {R"({"sensitivity":{"strict":null}})",
         R"({"enabled":true,"sensitivity":"strict","pause_minutes":5})"},
        {R"({"sensitivity":"Strict"})",
         "ERR unknown variant `Strict`, expected one of `lenient`, `normal`, `strict`"},
        {"[true,\"normal\",7,1]", "ERR invalid length 4, expected 3 elements in sequence",
         "ERR trailing characters"},
    });
    check_rows<BestGiftSettings>({
        {R"({"design":"Card"})",
         "ERR unknown variant `Card`, expected one of `showcase`, `card`, `line`"},
        {R"({"radius":20.0})", "ERR invalid type: floating point `20.0`, expected u32"},
    });
    // Totals are checked like any nested record, down to the boolean `followed`, which does not
    // take a 1. The avatar may be null or a string, but not a number.
    check_rows<PointsEntry>({
        {R"({"totals":{"followed":1}})", "ERR invalid type: integer `1`, expected a boolean"},
        {R"({"avatar":5})", "ERR invalid type: integer `5`, expected a string"},
        {R"({"rank":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
    });
    // Naming one score does not leave the other at 0: a present array must be complete.
    check_rows<BattleStatus>({
        {R"({"scores":[7]})", "ERR invalid length 1, expected an array of length 2"},
        {R"({"phase":"done"})",
         "ERR unknown variant `done`, expected one of `idle`, `running`, `result`"},
    });
}

// Read straight from the text, a fault carries the line and column where the reader stood.
TEST(WidgetRecords, TextPathFaultsCarryTheirPosition) {
    // The parameter is generic because each from_json call returns a result for its own record
    // type. A read that unexpectedly succeeds gives "ok", which then fails the comparison.
    auto fault = [](auto result) { return result ? "ok" : result.error().message; };
    // Columns count from 1. In {"radius":-1} the colon is at 10 and -1 takes up 11 and 12, so the
    // position is that of the number's last character.
    EXPECT_EQ(fault(from_json<LikeCounterSettings>(R"({"radius":-1})")),
              "invalid value: integer `-1`, expected u32 at line 1 column 12");
    // The line break starts the count again, and "label" with its quotes is seven characters long:
    // the fault is raised right after the second key, before its value is read.
    EXPECT_EQ(fault(from_json<LikeCounterSettings>("{\"label\":\"a\",\n\"label\":\"a\"}")),
              "duplicate field `label` at line 2 column 7");
    EXPECT_EQ(fault(from_json<LikeCounterSettings>("null")),
              "invalid type: null, expected struct LikeCounterSettings at line 1 column 4");
    // The array opens at column 10 and the two teams it may hold end at 15. After the comma at 16,
    // column 17 is where the third begins.
    EXPECT_EQ(fault(from_json<BattleSettings>(R"({"teams":[{},{},{}]})")),
              "trailing characters at line 1 column 17");
}

}  // namespace
