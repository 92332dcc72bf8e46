#include "model/client_message.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(TikTokSession, StatsQuery, WheelSpin, BattleOp, PollOp, ChallengeOp, ClientMessage)

Result<ClientMessage> ClientMessage_from_json(std::string_view text) {
    return json::from_json<ClientMessage>(text);
}

std::string ClientMessage_to_json(const ClientMessage& message) {
    return json::to_json(message);
}

}  // namespace brivol
