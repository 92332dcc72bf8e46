// The other variants (account, profiles, live tools, statistics, coach), each read and written
// on its own.
#include "model/client_message.hpp"

#include "json/record.hpp"

namespace brivol {

using M = ClientMessage;

// The two lists share no variant: each type is named once, in one list or the other. The variants
// whose names begin with Save are left out, even where a live tool has both forms, as with Timer
// here and SaveTimer elsewhere. A variant added to ClientMessage is not picked up by itself; it
// must be named.
BRIVOL_COMPILE(M::LookupProfile, M::SignUp, M::ForgotPassword, M::ResendVerification, M::SignIn,
               M::LinkTikTok, M::Logout, M::UsageConsent, M::Usage, M::DeleteAccount, M::Connect,
               M::Disconnect, M::Sync, M::ForgetViewers, M::Points, M::Streak, M::Battle,
               M::Challenge, M::Simulate, M::EndSimulation, M::Counter, M::DeleteDesign, M::Timer,
               M::Wheel, M::RegenerateOverlayKey)
BRIVOL_COMPILE(M::CreateProfile, M::RenameProfile, M::DeleteProfile, M::SwitchProfile,
               M::DeleteAction, M::Stats, M::LiveDetail, M::DeleteLive, M::Alerts, M::AbsentDonors,
               M::MarkAlertsRead, M::CoachPause, M::CoachDismiss, M::CoachSync, M::CoachOverview,
               M::CoachFeedback, M::CoachSimulate, M::RegenerateCoachKey, M::RegenerateRemoteKey,
               M::SetControls, M::Poll)

}  // namespace brivol
