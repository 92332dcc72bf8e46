/*
 * Tests a viewer against groups and name lists, and puts names into the form those lists hold.
 * viewer_in_groups strips the handle itself but compares list entries as they are, so entries
 * should have gone through normalize_viewer_name first.
 */
#include "rules/viewers.hpp"

#include <algorithm>

#include "text.hpp"

namespace brivol {

bool viewer_in_groups(std::span<const ViewerGroup> groups, std::span<const std::string> users,
                      std::string_view handle, const ViewerRoles& roles, bool donor) {
    // A handle that is not valid UTF-8 becomes empty and can match no list entry; the role groups
    // still apply.
    std::string_view bare = trim_unicode(is_utf8(handle) ? handle : std::string_view());
    while (bare.starts_with('@')) bare.remove_prefix(1);
    for (ViewerGroup group : groups) {
        switch (group) {
            case ViewerGroup::Moderator:
                if (roles.moderator)
                    return true;
                break;
            case ViewerGroup::Friend:
                if (roles.friend_)
                    return true;
                break;
            case ViewerGroup::FanClub:
                if (roles.fan_club)
                    return true;
                break;
            case ViewerGroup::Subscriber:
                if (roles.subscriber)
                    return true;
                break;
            case ViewerGroup::Follower:
                // A friend counts as a follower even when the follower role is not set.
                if (roles.follower || roles.friend_)
                    return true;
                break;
            case ViewerGroup::Donor:
                if (roles.donor || donor)
                    return true;
                break;
            case ViewerGroup::List:
                if (!bare.empty() &&
                    std::any_of(users.begin(), users.end(), [&](const std::string& user) {
                        return user.size() == bare.size() && equals_ignoring_ascii_case(user, bare);
                    }))
                    return true;
                break;
        }
    }
    return false;
}

std::string normalize_viewer_name(std::string_view name) {
    std::string_view bare = trim_unicode(is_utf8(name) ? name : std::string_view());
    while (bare.starts_with('@')) bare.remove_prefix(1);
    // Trimmed again because a blank may follow the "@": "@ lea" gives "lea".
    return std::string(trim_unicode(bare));
}

}  // namespace brivol
