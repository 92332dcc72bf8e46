#pragma once

#include <memory>

#include "service/frame_routes.hpp"
#include "shell/events.hpp"

namespace brivol {

class ActionsEngine;
class TikTokAccount;
class TtsState;
class WatchCell;

// The local parts that the live service's messages reach, each fixed when the routes are built;
// an absent one is skipped.
struct RouteTargets {
    EmitEvent emit = {};  // "server" for every message, "tiktok-link" from the account's step
    std::shared_ptr<ActionsEngine> engine = {};
    std::shared_ptr<TtsState> speech = {};
    std::shared_ptr<TikTokAccount> account = {};
    std::shared_ptr<WatchCell> inputs = {};
};

// The service's frame routes: every message relayed as "server", then handed to the actions
// engine, the speech service, the TikTok account and the watcher's inputs, in that order, each
// step finished before the next.
FrameRoutes make_frame_routes(RouteTargets targets);
// The same steps added to `routes`, after the handlers it holds already.
void add_frame_routes(FrameRoutes& routes, RouteTargets targets);

}  // namespace brivol
