#pragma once

#include "json/declare.hpp"

#include <cstdint>

namespace brivol {

// A group of viewers, by role or by a list of handles (triggers and speech rules).
enum class ViewerGroup : std::uint8_t {
    Moderator,
    Friend,
    FanClub,
    Subscriber,
    Follower,
    Donor,
    List
};
BRIVOL_ENUM(ViewerGroup, "moderator", "friend", "fan_club", "subscriber", "follower", "donor",
            "list")

// A viewer's relation to the streamer, as the live service reports it.
struct ViewerRoles {
    bool follower = false;
    bool friend_ = false;
    bool subscriber = false;
    bool moderator = false;
    bool fan_club = false;
    bool gift_giver = false;
    bool donor = false;
    bool operator==(const ViewerRoles&) const = default;
    bool is_empty() const { return *this == ViewerRoles{}; }
};
BRIVOL_RECORD(ViewerRoles, Settings, follower, friend_, subscriber, moderator, fan_club, gift_giver,
              donor)

}  // namespace brivol
