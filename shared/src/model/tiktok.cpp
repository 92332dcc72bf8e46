/*
 * Writes the live watcher's state and the TikTok link as JSON text through json::to_json.
 */
#include "model/tiktok.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(LiveWatch::Off, LiveWatch::Waiting, LiveWatch::Live, LiveWatch, TikTokLink, Stored)

std::string LiveWatch_to_json(const LiveWatch& watch) {
    return json::to_json(watch);
}

std::string TikTokLink_to_json(const TikTokLink& link) {
    return json::to_json(link);
}

}  // namespace brivol
