// The account, profile and deletion variants, each read and written on its own.
#include "model/client_message.hpp"

#include "json/record.hpp"

namespace brivol {

using M = ClientMessage;

BRIVOL_COMPILE(M::LookupProfile, M::SignUp, M::ForgotPassword, M::ResendVerification, M::SignIn,
               M::LinkTikTok, M::Logout, M::UsageConsent, M::Usage, M::DeleteAccount, M::Connect,
               M::Disconnect, M::Sync, M::CreateProfile, M::RenameProfile, M::DeleteProfile,
               M::SwitchProfile, M::DeleteDesign, M::DeleteAction, M::RegenerateOverlayKey,
               M::RegenerateCoachKey, M::RegenerateRemoteKey)

}  // namespace brivol
