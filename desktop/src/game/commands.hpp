#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "game/bridge.hpp"
#include "model/minecraft.hpp"
#include "shell/command.hpp"

namespace brivol {

// The page commands on the game-mod bridge's record "minecraft".
Result<MinecraftStatus> minecraft_status(Invocation& invocation,
                                         std::shared_ptr<BridgeState> bridge);
asio::awaitable<Result<void>> minecraft_test(Invocation invocation,
                                             std::shared_ptr<BridgeState> bridge);

}  // namespace brivol
