#include "model/server.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(TikTokProfile, ProfileInfo, LiveStatus::Disconnected, LiveStatus::Connecting,
               LiveStatus::Connected, LiveStatus, EventCategory, LiveEvent)

}  // namespace brivol
