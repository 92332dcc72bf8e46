// The request variants' own readers and writer, for code that handles one variant alone.
#include "model/client_message.hpp"

#include "json/record.hpp"

namespace brivol {

using M = ClientMessage;

// These two lists cover both the variants that save a record and the ones that do not, 35 types in
// the first and 40 in the second, with none named twice. A tool may own two separate types, such
// as SaveTimer and Timer or SavePoll and Poll, and naming one does not cover the other. The pair
// may also be split between the lists: SaveTimer stands in the first, Timer in the second. Search
// both before adding or removing a name.
BRIVOL_COMPILE(M::LookupProfile, M::SignUp, M::ForgotPassword, M::ResendVerification, M::SignIn,
               M::LinkTikTok, M::Logout, M::UsageConsent, M::Usage, M::DeleteAccount, M::Connect,
               M::Disconnect, M::Sync, M::SaveLikeCounter, M::SaveTopDonors, M::SaveTopLikers,
               M::SaveGiftGoal, M::SaveScore, M::ForgetViewers, M::Points, M::SavePointsSettings,
               M::Streak, M::SaveTimer, M::SaveScreenAlerts, M::SaveBattle, M::Battle,
               M::SaveChallenge, M::Challenge, M::Simulate, M::EndSimulation, M::SaveAutoclick,
               M::SaveGiftAnims, M::SaveRotation, M::SaveRotations, M::SaveMetricGoal)
BRIVOL_COMPILE(M::SaveCounter, M::Counter, M::SaveWheel, M::SaveBestGift, M::SaveBestCombo,
               M::SaveContest, M::SaveDesign, M::DeleteDesign, M::Timer, M::Wheel,
               M::RegenerateOverlayKey, M::CreateProfile, M::RenameProfile, M::DeleteProfile,
               M::SwitchProfile, M::SaveAction, M::DeleteAction, M::Stats, M::LiveDetail,
               M::DeleteLive, M::Alerts, M::AbsentDonors, M::MarkAlertsRead, M::SaveCoach,
               M::CoachPause, M::CoachDismiss, M::CoachSync, M::CoachOverview, M::CoachFeedback,
               M::CoachSimulate, M::RegenerateCoachKey, M::RegenerateRemoteKey,
               M::SaveModeratorAccess, M::SetControls, M::SaveLastGift, M::SaveLastFollower,
               M::SaveLastPerson, M::SaveCoinJar, M::SavePoll, M::Poll)

}  // namespace brivol
