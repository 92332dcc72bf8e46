// The variants that drive the live tools or query statistics and the coach, each read and
// written on its own.
#include "model/client_message.hpp"

#include "json/record.hpp"

namespace brivol {

using M = ClientMessage;

BRIVOL_COMPILE(M::ForgetViewers, M::Points, M::Streak, M::Battle, M::Challenge, M::Simulate,
               M::EndSimulation, M::Counter, M::Timer, M::Wheel, M::Stats, M::LiveDetail,
               M::DeleteLive, M::Alerts, M::AbsentDonors, M::MarkAlertsRead, M::CoachPause,
               M::CoachDismiss, M::CoachSync, M::CoachOverview, M::CoachFeedback, M::CoachSimulate,
               M::SetControls, M::Poll)

}  // namespace brivol
