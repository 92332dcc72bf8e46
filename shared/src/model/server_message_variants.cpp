/*
 * Passes a group of message types nested in ServerMessage to BRIVOL_COMPILE, with json/record.hpp
 * included ahead of the list. It defines no function by hand, and a type must be declared through
 * the included headers before its name can stand in the list.
 */
#include "model/server_message.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(ServerMessage::LoggedOut, ServerMessage::AuthError, ServerMessage::ProfileLookup,
               ServerMessage::Profiles, ServerMessage::Error, ServerMessage::Notice,
               ServerMessage::OverlayKey, ServerMessage::ViewersForgotten, ServerMessage::RunAction,
               ServerMessage::AbsentDonors, ServerMessage::LiveDetail,
               ServerMessage::CoachSimulation, ServerMessage::CoachKey, ServerMessage::RemoteKey,
               ServerMessage::SkipSpeech, ServerMessage::ClearActionQueue,
               ServerMessage::AccountDeleted, ServerMessage::ResetEmailSent,
               ServerMessage::LiveRefused, ServerMessage::LivesJoined, ServerMessage::LastPerson)

}  // namespace brivol
