// The variants that save a record, each read and written on its own.
#include "model/client_message.hpp"

#include "json/record.hpp"

namespace brivol {

using M = ClientMessage;

BRIVOL_COMPILE(M::SaveLikeCounter, M::SaveTopDonors, M::SaveTopLikers, M::SaveGiftGoal,
               M::SaveScore, M::SavePointsSettings, M::SaveTimer, M::SaveScreenAlerts,
               M::SaveBattle, M::SaveChallenge, M::SaveAutoclick, M::SaveGiftAnims, M::SaveRotation,
               M::SaveRotations, M::SaveMetricGoal, M::SaveCounter, M::SaveWheel, M::SaveBestGift,
               M::SaveBestCombo, M::SaveContest, M::SaveDesign, M::SaveAction, M::SaveCoach,
               M::SaveModeratorAccess, M::SaveLastGift, M::SaveLastFollower, M::SaveLastPerson,
               M::SaveCoinJar, M::SavePoll)

}  // namespace brivol
