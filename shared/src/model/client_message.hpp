#pragma once

// The client messages family: every request the program sends to the live service, and the
// small records that only requests carry.

#include "json/declare.hpp"
#include "model/actions.hpp"
#include "model/coach.hpp"
#include "model/designs.hpp"
#include "model/live.hpp"
#include "model/widgets.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brivol {

// The TikTok session handed to the live service so that it can follow the streamer's live.
struct TikTokSession {
    std::string session_id;
    std::string target_idc;
    bool operator==(const TikTokSession&) const = default;
};
BRIVOL_RECORD(TikTokSession, Strict, session_id, target_idc)

// A statistics query; the report that answers it carries the same `request`.
struct StatsQuery {
    std::uint32_t request = 0;
    std::optional<std::string> host;
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool operator==(const StatsQuery&) const = default;
};
BRIVOL_RECORD(StatsQuery, Strict, request, host, from, to)

// One spin of the wheel: the slices' labels and the winning position among them.
struct WheelSpin {
    std::uint64_t id = 0;
    std::vector<std::string> labels;
    std::uint32_t winner = 0;
    bool operator==(const WheelSpin&) const = default;
};
BRIVOL_RECORD(WheelSpin, Settings, id, labels, winner)

// What the streamer does to the battle or the poll.
enum class BattleOp : std::uint8_t { Start, Stop, Cancel };
BRIVOL_ENUM(BattleOp, "start", "stop", "cancel")
enum class PollOp : std::uint8_t { Start, Stop, Cancel };
BRIVOL_ENUM(PollOp, "start", "stop", "cancel")

// What the streamer does to the challenge.
enum class ChallengeOp : std::uint8_t { Start, Cancel };
BRIVOL_ENUM(ChallengeOp, "start", "cancel")

// A request to the live service, from the interface (through server_send) or the backend.
struct ClientMessage {
    struct LookupProfile {
        std::string username;
        bool operator==(const LookupProfile&) const = default;
    };
    struct SignUp {
        std::string email;
        std::string password;
        bool accepted_terms = false;
        bool operator==(const SignUp&) const = default;
    };
    struct ForgotPassword {
        std::string email;
        bool operator==(const ForgotPassword&) const = default;
    };
    struct ResendVerification {
        bool operator==(const ResendVerification&) const = default;
    };
    struct SignIn {
        std::string email;
        std::string password;
        bool operator==(const SignIn&) const = default;
    };
    struct LinkTikTok {
        std::string username;
        bool operator==(const LinkTikTok&) const = default;
    };
    struct Logout {
        bool operator==(const Logout&) const = default;
    };
    struct UsageConsent {
        bool agreed = false;
        bool operator==(const UsageConsent&) const = default;
    };
    // Counts by event name, in byte order of the names.
    struct Usage {
        std::map<std::string, std::uint32_t> events;
        bool operator==(const Usage&) const = default;
    };
    struct DeleteAccount {
        std::string password;
        bool operator==(const DeleteAccount&) const = default;
    };
    struct Connect {
        std::optional<TikTokSession> session;
        bool operator==(const Connect&) const = default;
    };
    struct Disconnect {
        bool operator==(const Disconnect&) const = default;
    };
    struct Sync {
        bool operator==(const Sync&) const = default;
    };
    struct SaveLikeCounter {
        LikeCounterSettings settings;
        bool operator==(const SaveLikeCounter&) const = default;
    };
    struct SaveTopDonors {
        TopDonorsSettings settings;
        bool operator==(const SaveTopDonors&) const = default;
    };
    struct SaveTopLikers {
        TopDonorsSettings settings;
        bool operator==(const SaveTopLikers&) const = default;
    };
    struct SaveGiftGoal {
        GiftGoalSettings settings;
        bool operator==(const SaveGiftGoal&) const = default;
    };
    struct SaveScore {
        ScoreSettings settings;
        bool operator==(const SaveScore&) const = default;
    };
    struct ForgetViewers {
        ForgetRule rule;
        bool confirm = false;
        bool operator==(const ForgetViewers&) const = default;
    };
    struct Points {
        std::string query;
        std::uint32_t offset = 0;
        std::uint32_t limit = 0;
        bool operator==(const Points&) const = default;
    };
    struct SavePointsSettings {
        PointsSettings settings;
        bool operator==(const SavePointsSettings&) const = default;
    };
    struct Streak {
        std::int32_t utc_offset_minutes = 0;
        std::optional<std::uint8_t> weekly_lives;
        bool operator==(const Streak&) const = default;
    };
    struct SaveTimer {
        TimerSettings settings;
        bool operator==(const SaveTimer&) const = default;
    };
    struct SaveScreenAlerts {
        ScreenAlertSettings settings;
        bool operator==(const SaveScreenAlerts&) const = default;
    };
    struct SaveBattle {
        BattleSettings settings;
        bool operator==(const SaveBattle&) const = default;
    };
    struct Battle {
        BattleOp op = BattleOp::Start;
        bool operator==(const Battle&) const = default;
    };
    struct SaveChallenge {
        ChallengeSettings settings;
        bool operator==(const SaveChallenge&) const = default;
    };
    struct Challenge {
        ChallengeOp op = ChallengeOp::Start;
        bool operator==(const Challenge&) const = default;
    };
    struct Simulate {
        LiveTrigger trigger;
        bool operator==(const Simulate&) const = default;
    };
    struct EndSimulation {
        bool operator==(const EndSimulation&) const = default;
    };
    struct SaveAutoclick {
        AutoclickSettings settings;
        bool operator==(const SaveAutoclick&) const = default;
    };
    struct SaveGiftAnims {
        GiftAnimSettings settings;
        bool operator==(const SaveGiftAnims&) const = default;
    };
    struct SaveRotation {
        RotationSettings settings;
        bool operator==(const SaveRotation&) const = default;
    };
    struct SaveRotations {
        std::vector<ExtraRotation> rotations;
        bool operator==(const SaveRotations&) const = default;
    };
    struct SaveMetricGoal {
        GoalMetric metric = GoalMetric::Coins;
        LikeCounterSettings settings;
        bool operator==(const SaveMetricGoal&) const = default;
    };
    struct SaveCounter {
        CounterSettings settings;
        bool operator==(const SaveCounter&) const = default;
    };
    struct Counter {
        CounterOp op = CounterOp::Add;
        std::int64_t amount = 0;
        bool operator==(const Counter&) const = default;
    };
    struct SaveWheel {
        WheelSettings settings;
        bool operator==(const SaveWheel&) const = default;
    };
    struct SaveBestGift {
        BestGiftSettings settings;
        bool operator==(const SaveBestGift&) const = default;
    };
    struct SaveBestCombo {
        BestGiftSettings settings;
        bool operator==(const SaveBestCombo&) const = default;
    };
    struct SaveContest {
        ContestSettings settings;
        bool operator==(const SaveContest&) const = default;
    };
    struct SaveDesign {
        Design design;
        bool operator==(const SaveDesign&) const = default;
    };
    struct DeleteDesign {
        std::string id;
        bool operator==(const DeleteDesign&) const = default;
    };
    struct Timer {
        TimerOp op = TimerOp::Add;
        std::uint32_t seconds = 0;
        bool operator==(const Timer&) const = default;
    };
    struct Wheel {
        WheelSpin spin;
        bool operator==(const Wheel&) const = default;
    };
    struct RegenerateOverlayKey {
        bool operator==(const RegenerateOverlayKey&) const = default;
    };
    struct CreateProfile {
        std::string name;
        std::optional<std::uint64_t> copy_from;
        bool operator==(const CreateProfile&) const = default;
    };
    struct RenameProfile {
        std::uint64_t id = 0;
        std::string name;
        bool operator==(const RenameProfile&) const = default;
    };
    struct DeleteProfile {
        std::uint64_t id = 0;
        bool operator==(const DeleteProfile&) const = default;
    };
    struct SwitchProfile {
        std::uint64_t id = 0;
        bool operator==(const SwitchProfile&) const = default;
    };
    struct SaveAction {
        Action action;
        bool operator==(const SaveAction&) const = default;
    };
    struct DeleteAction {
        std::string id;
        bool operator==(const DeleteAction&) const = default;
    };
    struct Stats {
        StatsQuery query;
        bool operator==(const Stats&) const = default;
    };
    struct LiveDetail {
        std::uint32_t request = 0;
        std::uint64_t live_id = 0;
        bool operator==(const LiveDetail&) const = default;
    };
    struct DeleteLive {
        std::uint64_t live_id = 0;
        bool operator==(const DeleteLive&) const = default;
    };
    struct Alerts {
        std::int32_t utc_offset_minutes = 0;
        std::uint32_t reminder_days = 0;
        bool operator==(const Alerts&) const = default;
    };
    struct AbsentDonors {
        std::uint32_t days = 0;
        bool operator==(const AbsentDonors&) const = default;
    };
    struct MarkAlertsRead {
        std::vector<std::string> keys;
        bool operator==(const MarkAlertsRead&) const = default;
    };
    struct SaveCoach {
        CoachSettings settings;
        bool operator==(const SaveCoach&) const = default;
    };
    struct CoachPause {
        bool paused = false;
        bool operator==(const CoachPause&) const = default;
    };
    struct CoachDismiss {
        std::uint64_t id = 0;
        NoteResponse response = NoteResponse::Useful;
        bool operator==(const CoachDismiss&) const = default;
    };
    struct CoachSync {
        bool operator==(const CoachSync&) const = default;
    };
    struct CoachOverview {
        bool operator==(const CoachOverview&) const = default;
    };
    struct CoachFeedback {
        std::uint64_t entry = 0;
        NoteResponse response = NoteResponse::Useful;
        bool operator==(const CoachFeedback&) const = default;
    };
    struct CoachSimulate {
        std::uint64_t live_id = 0;
        CoachSettings settings;
        bool operator==(const CoachSimulate&) const = default;
    };
    struct RegenerateCoachKey {
        bool operator==(const RegenerateCoachKey&) const = default;
    };
    struct RegenerateRemoteKey {
        bool operator==(const RegenerateRemoteKey&) const = default;
    };
    struct SaveModeratorAccess {
        ModeratorAccess access;
        bool operator==(const SaveModeratorAccess&) const = default;
    };
    struct SetControls {
        LiveControls controls;
        bool operator==(const SetControls&) const = default;
    };
    struct SaveLastGift {
        BestGiftSettings settings;
        bool operator==(const SaveLastGift&) const = default;
    };
    struct SaveLastFollower {
        BestGiftSettings settings;
        bool operator==(const SaveLastFollower&) const = default;
    };
    // The settings of the last-person card that `person` names.
    struct SaveLastPerson {
        LastPerson person = LastPerson::Share;
        BestGiftSettings settings;
        bool operator==(const SaveLastPerson&) const = default;
    };
    struct SaveCoinJar {
        JarSettings settings;
        bool operator==(const SaveCoinJar&) const = default;
    };
    struct SavePoll {
        PollSettings settings;
        bool operator==(const SavePoll&) const = default;
    };
    struct Poll {
        PollOp op = PollOp::Start;
        bool operator==(const Poll&) const = default;
    };
    std::variant<LookupProfile, SignUp, ForgotPassword, ResendVerification, SignIn, LinkTikTok,
                 Logout, UsageConsent, Usage, DeleteAccount, Connect, Disconnect, Sync,
                 SaveLikeCounter, SaveTopDonors, SaveTopLikers, SaveGiftGoal, SaveScore,
                 ForgetViewers, Points, SavePointsSettings, Streak, SaveTimer, SaveScreenAlerts,
                 SaveBattle, Battle, SaveChallenge, Challenge, Simulate, EndSimulation,
                 SaveAutoclick, SaveGiftAnims, SaveRotation, SaveRotations, SaveMetricGoal,
                 SaveCounter, Counter, SaveWheel, SaveBestGift, SaveBestCombo, SaveContest,
                 SaveDesign, DeleteDesign, Timer, Wheel, RegenerateOverlayKey, CreateProfile,
                 RenameProfile, DeleteProfile, SwitchProfile, SaveAction, DeleteAction, Stats,
                 LiveDetail, DeleteLive, Alerts, AbsentDonors, MarkAlertsRead, SaveCoach,
                 CoachPause, CoachDismiss, CoachSync, CoachOverview, CoachFeedback, CoachSimulate,
                 RegenerateCoachKey, RegenerateRemoteKey, SaveModeratorAccess, SetControls,
                 SaveLastGift, SaveLastFollower, SaveLastPerson, SaveCoinJar, SavePoll, Poll>
        value;
    bool operator==(const ClientMessage&) const = default;
};
BRIVOL_RECORD(ClientMessage::LookupProfile, Strict, username)
BRIVOL_RECORD(ClientMessage::SignUp, Strict, email, password, accepted_terms)
BRIVOL_RULES(ClientMessage::SignUp, defaulted(&ClientMessage::SignUp::accepted_terms))
BRIVOL_RECORD(ClientMessage::ForgotPassword, Strict, email)
BRIVOL_RECORD(ClientMessage::ResendVerification, Strict)
BRIVOL_RECORD(ClientMessage::SignIn, Strict, email, password)
BRIVOL_RECORD(ClientMessage::LinkTikTok, Strict, username)
BRIVOL_RECORD(ClientMessage::Logout, Strict)
BRIVOL_RECORD(ClientMessage::UsageConsent, Strict, agreed)
BRIVOL_RECORD(ClientMessage::Usage, Strict, events)
BRIVOL_RECORD(ClientMessage::DeleteAccount, Strict, password)
BRIVOL_RECORD(ClientMessage::Connect, Strict, session)
// Without a session the key is left out; the array form may be empty.
BRIVOL_RULES(ClientMessage::Connect, defaulted(&ClientMessage::Connect::session),
             omitted_when_none(&ClientMessage::Connect::session))
BRIVOL_RECORD(ClientMessage::Disconnect, Strict)
BRIVOL_RECORD(ClientMessage::Sync, Strict)
BRIVOL_RECORD(ClientMessage::SaveLikeCounter, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveTopDonors, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveTopLikers, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveGiftGoal, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveScore, Strict, settings)
BRIVOL_RECORD(ClientMessage::ForgetViewers, Strict, rule, confirm)
BRIVOL_RECORD(ClientMessage::Points, Strict, query, offset, limit)
BRIVOL_RULES(ClientMessage::Points, defaulted(&ClientMessage::Points::query),
             defaulted(&ClientMessage::Points::offset))
BRIVOL_RECORD(ClientMessage::SavePointsSettings, Strict, settings)
BRIVOL_RECORD(ClientMessage::Streak, Strict, utc_offset_minutes, weekly_lives)
BRIVOL_RULES(ClientMessage::Streak, defaulted(&ClientMessage::Streak::weekly_lives),
             omitted_when_none(&ClientMessage::Streak::weekly_lives))
BRIVOL_RECORD(ClientMessage::SaveTimer, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveScreenAlerts, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveBattle, Strict, settings)
BRIVOL_RECORD(ClientMessage::Battle, Strict, op)
BRIVOL_RECORD(ClientMessage::SaveChallenge, Strict, settings)
BRIVOL_RECORD(ClientMessage::Challenge, Strict, op)
BRIVOL_RECORD(ClientMessage::Simulate, Strict, trigger)
BRIVOL_RECORD(ClientMessage::EndSimulation, Strict)
BRIVOL_RECORD(ClientMessage::SaveAutoclick, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveGiftAnims, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveRotation, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveRotations, Strict, rotations)
BRIVOL_RECORD(ClientMessage::SaveMetricGoal, Strict, metric, settings)
BRIVOL_RECORD(ClientMessage::SaveCounter, Strict, settings)
BRIVOL_RECORD(ClientMessage::Counter, Strict, op, amount)
BRIVOL_RECORD(ClientMessage::SaveWheel, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveBestGift, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveBestCombo, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveContest, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveDesign, Strict, design)
BRIVOL_RECORD(ClientMessage::DeleteDesign, Strict, id)
BRIVOL_RECORD(ClientMessage::Timer, Strict, op, seconds)
BRIVOL_RECORD(ClientMessage::Wheel, Strict, spin)
BRIVOL_RECORD(ClientMessage::RegenerateOverlayKey, Strict)
BRIVOL_RECORD(ClientMessage::CreateProfile, Strict, name, copy_from)
BRIVOL_RECORD(ClientMessage::RenameProfile, Strict, id, name)
BRIVOL_RECORD(ClientMessage::DeleteProfile, Strict, id)
BRIVOL_RECORD(ClientMessage::SwitchProfile, Strict, id)
BRIVOL_RECORD(ClientMessage::SaveAction, Strict, action)
BRIVOL_RECORD(ClientMessage::DeleteAction, Strict, id)
BRIVOL_RECORD(ClientMessage::Stats, Strict, query)
BRIVOL_RECORD(ClientMessage::LiveDetail, Strict, request, live_id)
BRIVOL_RECORD(ClientMessage::DeleteLive, Strict, live_id)
BRIVOL_RECORD(ClientMessage::Alerts, Strict, utc_offset_minutes, reminder_days)
BRIVOL_RULES(ClientMessage::Alerts, defaulted(&ClientMessage::Alerts::reminder_days))
BRIVOL_RECORD(ClientMessage::AbsentDonors, Strict, days)
BRIVOL_RECORD(ClientMessage::MarkAlertsRead, Strict, keys)
BRIVOL_RECORD(ClientMessage::SaveCoach, Strict, settings)
BRIVOL_RECORD(ClientMessage::CoachPause, Strict, paused)
BRIVOL_RECORD(ClientMessage::CoachDismiss, Strict, id, response)
BRIVOL_RECORD(ClientMessage::CoachSync, Strict)
BRIVOL_RECORD(ClientMessage::CoachOverview, Strict)
BRIVOL_RECORD(ClientMessage::CoachFeedback, Strict, entry, response)
BRIVOL_RECORD(ClientMessage::CoachSimulate, Strict, live_id, settings)
BRIVOL_RECORD(ClientMessage::RegenerateCoachKey, Strict)
BRIVOL_RECORD(ClientMessage::RegenerateRemoteKey, Strict)
BRIVOL_RECORD(ClientMessage::SaveModeratorAccess, Strict, access)
BRIVOL_RECORD(ClientMessage::SetControls, Strict, controls)
BRIVOL_RECORD(ClientMessage::SaveLastGift, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveLastFollower, Strict, settings)
BRIVOL_RECORD(ClientMessage::SaveLastPerson, Strict, person, settings)
BRIVOL_RECORD(ClientMessage::SaveCoinJar, Strict, settings)
BRIVOL_RECORD(ClientMessage::SavePoll, Strict, settings)
BRIVOL_RECORD(ClientMessage::Poll, Strict, op)
BRIVOL_TAGGED(ClientMessage, "type", "lookup_profile", "sign_up", "forgot_password",
              "resend_verification", "sign_in", "link_tik_tok", "logout", "usage_consent", "usage",
              "delete_account", "connect", "disconnect", "sync", "save_like_counter",
              "save_top_donors", "save_top_likers", "save_gift_goal", "save_score",
              "forget_viewers", "points", "save_points_settings", "streak", "save_timer",
              "save_screen_alerts", "save_battle", "battle", "save_challenge", "challenge",
              "simulate", "end_simulation", "save_autoclick", "save_gift_anims", "save_rotation",
              "save_rotations", "save_metric_goal", "save_counter", "counter", "save_wheel",
              "save_best_gift", "save_best_combo", "save_contest", "save_design", "delete_design",
              "timer", "wheel", "regenerate_overlay_key", "create_profile", "rename_profile",
              "delete_profile", "switch_profile", "save_action", "delete_action", "stats",
              "live_detail", "delete_live", "alerts", "absent_donors", "mark_alerts_read",
              "save_coach", "coach_pause", "coach_dismiss", "coach_sync", "coach_overview",
              "coach_feedback", "coach_simulate", "regenerate_coach_key", "regenerate_remote_key",
              "save_moderator_access", "set_controls", "save_last_gift", "save_last_follower",
              "save_last_person", "save_coin_jar", "save_poll", "poll")
// A variant's fault carries no position; the tag is a name, never a number.
BRIVOL_RULES(ClientMessage, unpositioned_variant_errors, names_only)

// Reads a request as the interface hands it to server_send: the object or array form, keys in
// any order, unknown keys skipped. Any thread.
Result<ClientMessage> ClientMessage_from_json(std::string_view text);
// The request as the live service receives it: one compact JSON object, "type" first.
std::string ClientMessage_to_json(const ClientMessage& message);

}  // namespace brivol
