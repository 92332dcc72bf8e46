/*
 * Supplies two helpers for announcements: label() picks a kind's display text, and link_is_valid()
 * checks a link one UTF-8 character at a time.
 */
#include "model/server.hpp"

#include "json/record.hpp"
#include "text.hpp"

namespace brivol {

BRIVOL_COMPILE(TikTokProfile, ProfileInfo, LiveStatus::Disconnected, LiveStatus::Connecting,
               LiveStatus::Connected, LiveStatus, EventCategory, LiveEvent, AnnouncementKind,
               Announcement)

std::string_view label(AnnouncementKind kind) {
    switch (kind) {
        case AnnouncementKind::Update:
            return "Nouveautés";
        case AnnouncementKind::Maintenance:
            return "Maintenance";
        case AnnouncementKind::Info:
            // Leaves the switch for the final return, which also serves any value outside the
            // enumeration.
            break;
    }
    return "Info";
}

bool link_is_valid(std::string_view link) {
    constexpr std::string_view scheme = "https://";
    if (!link.starts_with(scheme) || link.size() <= scheme.size())
        return false;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < link.size();) {
        char32_t c = 0;
        std::size_t n = utf8_decode(link, i, c);
        if (n == 0) {
            // A stray byte counts as one character and is no white space.
            c = 0xFFFD;
            // Without this step the loop would stay on the same byte forever.
            n = 1;
        }
        // The scheme's 8 characters count too, leaving 492 for the rest.
        if (++characters > 500 || is_white_space(c))
            return false;
        i += n;
    }
    return true;
}

}  // namespace brivol
