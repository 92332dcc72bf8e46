/*
 * Models everything read from the live service as one move-only value: a frame's type name selects
 * an alternative of ServerMessage, and its data fills that alternative. The Welcome snapshot gives
 * the full starting state, and many other frames carry a value of the same type as one of its
 * members, such as the likes, the timer status or the controls. Several nested structs share a
 * name with a type of the enclosing namespace, so inside ServerMessage the ::brivol:: prefix is
 * what selects the outer type.
 */
#pragma once

// The messages of the live service: the envelope of every frame it sends and the snapshot it
// sends after connecting or signing in. The program only reads them.

#include "json/declare.hpp"
#include "model/actions.hpp"
#include "model/coach.hpp"
#include "model/designs.hpp"
#include "model/live.hpp"
#include "model/server.hpp"
#include "model/stats.hpp"
#include "model/widgets.hpp"
#include "result.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brivol {

// Everything the interface needs to start, sent after connecting or signing in.
struct Welcome {
    std::string email;
    // Has three states: unanswered, refused and accepted. Testing the optional itself only tells
    // whether an answer exists, so a stored false still passes such a test; the value has to be
    // read separately.
    std::optional<bool> usage_consent;
    TikTokProfile account;
    std::vector<ProfileInfo> profiles;
    // The Profiles frame carries this number together with the list, so a receiver can replace
    // both in one step and not pair a new list with an old choice.
    std::uint64_t active_profile = 0;
    std::string overlay_base_url;
    std::string overlay_key;
    LikeCounterSettings like_counter;
    LikeCounterState likes;
    TopDonorsSettings top_donors;
    std::vector<Donor> donors;
    // Shares its type with top_donors but starts from the likers() preset, so resetting it to a
    // plain TopDonorsSettings would give the wrong defaults.
    TopDonorsSettings top_likers = TopDonorsSettings::likers();
    std::vector<Donor> likers;
    GiftGoalSettings gift_goal;
    ScoreSettings score;
    WheelSettings wheel;
    std::vector<GiftCount> live_gifts;
    TimerSettings timer;
    TimerStatus timer_status;
    CounterSettings counter;
    // Signed, as in the Counter frame, so the type allows a count below zero.
    std::int64_t counter_value = 0;
    RotationSettings rotation;
    std::vector<ExtraRotation> rotations;
    MetricGoals metric_goals;
    LiveCounts live_counts;
    AutoclickSettings autoclick;
    GiftAnimSettings gift_anims;
    ScreenAlertSettings screen_alerts;
    BattleSettings battle;
    BattleStatus battle_status;
    ChallengeSettings challenge;
    ChallengeStatus challenge_status;
    // Look names up with find(): operator[] would insert a missing name with a count of 0.
    std::map<std::string, std::uint32_t> overlay_views;
    bool simulating = false;
    BestGiftSettings best_gift_settings;
    // No value means there is no such gift, which is different from a BestGift filled with
    // defaults.
    std::optional<BestGift> best_gift;
    // One settings type serves several widgets, and only the preset tells them apart: combo()
    // here, last_gift() and last_follower() further down, and the plain default for
    // best_gift_settings.
    BestGiftSettings best_combo_settings = BestGiftSettings::combo();
    std::optional<BestGift> best_combo;
    ContestSettings contest;
    std::vector<Donor> contest_donors;
    std::vector<Design> designs;
    std::vector<Action> actions;
    CoachSettings coach;
    CoachView coach_view;
    std::string coach_key;
    std::string remote_key;
    LiveControls controls;
    // Starts from the Everything preset, so a Welcome built in code holds that access until
    // another value is assigned.
    ModeratorAccess moderator_access = ModeratorAccess::preset(AccessPreset::Everything);
    BestGiftSettings last_gift_settings = BestGiftSettings::last_gift();
    std::optional<BestGift> last_gift;
    BestGiftSettings last_follower_settings = BestGiftSettings::last_follower();
    std::optional<BestGift> last_follower;
    // Both arrays have four places. Changing that number means changing the two types here and the
    // result of last_people_defaults() together.
    std::array<BestGiftSettings, 4> last_people_settings = last_people_defaults();
    // Each place can be empty on its own, so check the entry before using it.
    std::array<std::optional<BestGift>, 4> last_people;
    JarSettings coin_jar;
    PollSettings poll;
    PollStatus poll_status;
    std::uint32_t viewers_kept = 0;
};
// A macro can't discover members, so a new field must be added to this list as well as to the
// struct. The rules that follow mark eight members as required, from the account to the actions; a
// member that a frame may lack needs an initialiser that makes sense by itself, as the presets
// above do.
BRIVOL_RECORD(Welcome, Settings, email, usage_consent, account, profiles, active_profile,
              overlay_base_url, overlay_key, like_counter, likes, top_donors, donors, top_likers,
              likers, gift_goal, score, wheel, live_gifts, timer, timer_status, counter,
              counter_value, rotation, rotations, metric_goals, live_counts, autoclick, gift_anims,
              screen_alerts, battle, battle_status, challenge, challenge_status, overlay_views,
              simulating, best_gift_settings, best_gift, best_combo_settings, best_combo, contest,
              contest_donors, designs, actions, coach, coach_view, coach_key, remote_key, controls,
              moderator_access, last_gift_settings, last_gift, last_follower_settings,
              last_follower, last_people_settings, last_people, coin_jar, poll, poll_status,
              viewers_kept)
BRIVOL_RULES(Welcome, required(&Welcome::account), required(&Welcome::profiles),
             required(&Welcome::active_profile), required(&Welcome::overlay_base_url),
             required(&Welcome::overlay_key), required(&Welcome::like_counter),
             required(&Welcome::likes), required(&Welcome::actions))

// One frame of the live service: the variant's name under "type", its payload under "data".
struct ServerMessage {
    struct Welcome {
        // Held by pointer because a variant is as large as its largest alternative: stored in
        // place, the snapshot would make even a one-number Counter frame take its full size. The
        // unique_ptr also makes ServerMessage movable but not copyable.
        std::unique_ptr<::brivol::Welcome> value;
    };
    struct LoggedOut {
        std::string overlay_base_url;
        std::optional<std::string> email;
        // Independent of email: the types allow either one to be present without the other.
        std::optional<TikTokProfile> claimable;
    };
    struct AuthError {
        std::string message;
    };
    // The types don't force exactly one of profile and error to be set, so a reader must check
    // each before using it.
    struct ProfileLookup {
        std::string username;
        std::optional<TikTokProfile> profile;
        std::optional<std::string> error;
    };
    struct Account {
        TikTokProfile value;
    };
    struct Profiles {
        std::vector<ProfileInfo> profiles;
        std::uint64_t active_profile = 0;
    };
    struct Status {
        LiveStatus value;
    };
    struct Event {
        LiveEvent value;
    };
    struct Error {
        std::string message;
    };
    struct Notice {
        std::string message;
        // Has a defaulted rule below, so a frame that leaves it out gives a notice with good set
        // to false.
        bool good = false;
    };
    struct OverlayKey {
        std::string key;
    };
    struct Likes {
        LikeCounterState value;
    };
    // Likers and Contest wrap the same vector type. The alternative alone says which ranking was
    // received, so the lists must not be handled by content.
    struct Donors {
        std::vector<Donor> value;
    };
    struct Likers {
        std::vector<Donor> value;
    };
    struct LiveGifts {
        std::vector<GiftCount> value;
    };
    struct LiveCounts {
        ::brivol::LiveCounts value;
    };
    struct Streak {
        StreakStatus value;
    };
    struct Points {
        // A pointer for the same reason as in Welcome: the board's size stays out of every other
        // message.
        std::unique_ptr<PointsBoard> value;
    };
    struct ViewersForgotten {
        // Has no initialiser, unlike the two members after it, so set it explicitly when building
        // this struct in code.
        ForgetRule rule;
        std::uint32_t count = 0;
        bool done = false;
    };
    struct Timer {
        TimerStatus value;
    };
    struct Counter {
        std::int64_t value = 0;
    };
    struct Battle {
        BattleStatus value;
    };
    struct Challenge {
        ChallengeStatus value;
    };
    // Carries the settings, while Battle carries the running status. The snapshot keeps the same
    // split in battle and battle_status, and the challenge and poll frames follow it too.
    struct BattleSetup {
        std::unique_ptr<BattleSettings> value;
    };
    struct ChallengeSetup {
        std::unique_ptr<ChallengeSettings> value;
    };
    struct PollSetup {
        std::unique_ptr<PollSettings> value;
    };
    struct OverlayViews {
        std::map<std::string, std::uint32_t> value;
    };
    // Carries an id and no Action, so the receiver has to find the action in a list it already
    // holds, from the snapshot or from an Actions frame.
    struct RunAction {
        std::string id;
    };
    struct Simulating {
        bool value = false;
    };
    // The frame can arrive with an empty optional. That reports that there is no best gift, and
    // must not be taken for a frame that changes nothing.
    struct BestGift {
        std::optional<::brivol::BestGift> value;
    };
    struct BestCombo {
        std::optional<::brivol::BestGift> value;
    };
    struct Contest {
        std::vector<Donor> value;
    };
    // The trigger has a type and data of its own, nested inside the frame's data:
    // {"type":"trigger","data":{"type":"follow","data":{"user":...}}}. The outer name selects this
    // struct and the inner one selects the alternative of LiveTrigger.
    struct Trigger {
        LiveTrigger value;
    };
    struct Actions {
        std::vector<Action> value;
    };
    struct Stats {
        std::unique_ptr<StatsReport> value;
    };
    struct Alerts {
        std::vector<Alert> value;
    };
    struct AbsentDonors {
        std::uint32_t days = 0;
        std::vector<AbsentDonor> donors;
    };
    struct LiveDetail {
        std::uint32_t request = 0;
        // The type allows a null pointer, so test it before reading the detail; request is stored
        // outside it and stays readable either way.
        std::unique_ptr<::brivol::LiveDetail> detail;
    };
    struct Coach {
        CoachView value;
    };
    struct CoachSettings {
        ::brivol::CoachSettings value;
    };
    struct CoachOverview {
        std::unique_ptr<::brivol::CoachOverview> value;
    };
    struct CoachSimulation {
        // Kept beside the pointer, so the live can be identified without looking into the
        // simulation.
        std::uint64_t live_id = 0;
        std::unique_ptr<Simulation> simulation;
    };
    struct CoachKey {
        std::string key;
    };
    struct RemoteKey {
        std::string key;
    };
    struct Controls {
        LiveControls value;
    };
    // Has no members: the arrival of the frame is the whole message, as with the two structs that
    // follow.
    struct SkipSpeech {};
    struct ClearActionQueue {};
    struct AccountDeleted {};
    struct ResetEmailSent {
        std::string email;
    };
    struct Announcements {
        std::vector<Announcement> value;
    };
    struct LiveRefused {
        std::string message;
    };
    struct LivesJoined {
        std::vector<std::int64_t> at;
    };
    struct Poll {
        PollStatus value;
    };
    struct LastGift {
        std::optional<::brivol::BestGift> value;
    };
    struct LastFollower {
        std::optional<::brivol::BestGift> value;
    };
    // Names one person kind per frame, with the gift that belongs to it or no value. The person
    // starts as Share, so code that builds this struct must set it for any other kind.
    struct LastPerson {
        ::brivol::LastPerson person = ::brivol::LastPerson::Share;
        std::optional<::brivol::BestGift> gift;
    };

    // The order must match the names in BRIVOL_ADJACENT below, since position is what joins them:
    // Notice is tenth here and "notice" is tenth there. Insert a new alternative at the same place
    // in both lists, or every later name would select the wrong struct. A default ServerMessage
    // holds the first alternative, a Welcome whose pointer is null.
    std::variant<Welcome, LoggedOut, AuthError, ProfileLookup, Account, Profiles, Status, Event,
                 Error, Notice, OverlayKey, Likes, Donors, Likers, LiveGifts, LiveCounts, Streak,
                 Points, ViewersForgotten, Timer, Counter, Battle, Challenge, BattleSetup,
                 ChallengeSetup, PollSetup, OverlayViews, RunAction, Simulating, BestGift,
                 BestCombo, Contest, Trigger, Actions, Stats, Alerts, AbsentDonors, LiveDetail,
                 Coach, CoachSettings, CoachOverview, CoachSimulation, CoachKey, RemoteKey,
                 Controls, SkipSpeech, ClearActionQueue, AccountDeleted, ResetEmailSent,
                 Announcements, LiveRefused, LivesJoined, Poll, LastGift, LastFollower, LastPerson>
        value;
};
// Payload types put their single member directly under "data", as in {"type":"counter","data":5}.
// Record types put an object of named members there, as in
// {"type":"run_action","data":{"id":"a"}}. Moving a struct from one macro to the other therefore
// changes the frames it can read.
BRIVOL_PAYLOAD(ServerMessage::Welcome, value)
BRIVOL_RECORD(ServerMessage::LoggedOut, Strict, overlay_base_url, email, claimable)
BRIVOL_RECORD(ServerMessage::AuthError, Strict, message)
BRIVOL_RECORD(ServerMessage::ProfileLookup, Strict, username, profile, error)
BRIVOL_PAYLOAD(ServerMessage::Account, value)
BRIVOL_RECORD(ServerMessage::Profiles, Strict, profiles, active_profile)
BRIVOL_PAYLOAD(ServerMessage::Status, value)
BRIVOL_PAYLOAD(ServerMessage::Event, value)
BRIVOL_RECORD(ServerMessage::Error, Strict, message)
BRIVOL_RECORD(ServerMessage::Notice, Strict, message, good)
BRIVOL_RULES(ServerMessage::Notice, defaulted(&ServerMessage::Notice::good))
BRIVOL_RECORD(ServerMessage::OverlayKey, Strict, key)
BRIVOL_PAYLOAD(ServerMessage::Likes, value)
BRIVOL_PAYLOAD(ServerMessage::Donors, value)
BRIVOL_PAYLOAD(ServerMessage::Likers, value)
BRIVOL_PAYLOAD(ServerMessage::LiveGifts, value)
BRIVOL_PAYLOAD(ServerMessage::LiveCounts, value)
BRIVOL_PAYLOAD(ServerMessage::Streak, value)
BRIVOL_PAYLOAD(ServerMessage::Points, value)
BRIVOL_RECORD(ServerMessage::ViewersForgotten, Strict, rule, count, done)
BRIVOL_PAYLOAD(ServerMessage::Timer, value)
BRIVOL_PAYLOAD(ServerMessage::Counter, value)
BRIVOL_PAYLOAD(ServerMessage::Battle, value)
BRIVOL_PAYLOAD(ServerMessage::Challenge, value)
BRIVOL_PAYLOAD(ServerMessage::BattleSetup, value)
BRIVOL_PAYLOAD(ServerMessage::ChallengeSetup, value)
BRIVOL_PAYLOAD(ServerMessage::PollSetup, value)
BRIVOL_PAYLOAD(ServerMessage::OverlayViews, value)
BRIVOL_RECORD(ServerMessage::RunAction, Strict, id)
BRIVOL_PAYLOAD(ServerMessage::Simulating, value)
BRIVOL_PAYLOAD(ServerMessage::BestGift, value)
BRIVOL_PAYLOAD(ServerMessage::BestCombo, value)
BRIVOL_PAYLOAD(ServerMessage::Contest, value)
BRIVOL_PAYLOAD(ServerMessage::Trigger, value)
BRIVOL_PAYLOAD(ServerMessage::Actions, value)
BRIVOL_PAYLOAD(ServerMessage::Stats, value)
BRIVOL_PAYLOAD(ServerMessage::Alerts, value)
BRIVOL_RECORD(ServerMessage::AbsentDonors, Strict, days, donors)
BRIVOL_RECORD(ServerMessage::LiveDetail, Strict, request, detail)
BRIVOL_PAYLOAD(ServerMessage::Coach, value)
BRIVOL_PAYLOAD(ServerMessage::CoachSettings, value)
BRIVOL_PAYLOAD(ServerMessage::CoachOverview, value)
BRIVOL_RECORD(ServerMessage::CoachSimulation, Strict, live_id, simulation)
BRIVOL_RECORD(ServerMessage::CoachKey, Strict, key)
BRIVOL_RECORD(ServerMessage::RemoteKey, Strict, key)
BRIVOL_PAYLOAD(ServerMessage::Controls, value)
BRIVOL_RECORD(ServerMessage::SkipSpeech, Strict)
BRIVOL_RECORD(ServerMessage::ClearActionQueue, Strict)
BRIVOL_RECORD(ServerMessage::AccountDeleted, Strict)
BRIVOL_RECORD(ServerMessage::ResetEmailSent, Strict, email)
BRIVOL_PAYLOAD(ServerMessage::Announcements, value)
BRIVOL_RECORD(ServerMessage::LiveRefused, Strict, message)
BRIVOL_RECORD(ServerMessage::LivesJoined, Strict, at)
BRIVOL_PAYLOAD(ServerMessage::Poll, value)
BRIVOL_PAYLOAD(ServerMessage::LastGift, value)
BRIVOL_PAYLOAD(ServerMessage::LastFollower, value)
BRIVOL_RECORD(ServerMessage::LastPerson, Strict, person, gift)
BRIVOL_ADJACENT(ServerMessage, "type", "data", "welcome", "logged_out", "auth_error",
                "profile_lookup", "account", "profiles", "status", "event", "error", "notice",
                "overlay_key", "likes", "donors", "likers", "live_gifts", "live_counts", "streak",
                "points", "viewers_forgotten", "timer", "counter", "battle", "challenge",
                "battle_setup", "challenge_setup", "poll_setup", "overlay_views", "run_action",
                "simulating", "best_gift", "best_combo", "contest", "trigger", "actions", "stats",
                "alerts", "absent_donors", "live_detail", "coach", "coach_settings",
                "coach_overview", "coach_simulation", "coach_key", "remote_key", "controls",
                "skip_speech", "clear_action_queue", "account_deleted", "reset_email_sent",
                "announcements", "live_refused", "lives_joined", "poll", "last_gift",
                "last_follower", "last_person")

// One frame's text, whole; the error's text is what the service session prints after
// "invalid message from the server: ".
Result<ServerMessage> ServerMessage_from_json(std::string_view text);

// Outside ServerMessage, Welcome means the snapshot struct and not the frame alternative, so this
// reads a bare snapshot without the type and data envelope.
Result<Welcome> Welcome_from_json(std::string_view text);
// The same reading for a snapshot already buffered as part of a larger document, which avoids
// turning it back into text.
Result<Welcome> Welcome_from_content(const json::BufferedValue& value);

}  // namespace brivol
