#include "game/commands.hpp"

namespace brivol {

namespace {

// What minecraft_test asks of the game: a line in the chat and a sound, both harmless.
const std::vector<GameCommand>& test_commands() {
    static const std::vector<GameCommand> commands = {
        "say Test Brivol : la connexion avec le jeu fonctionne !",
        "playsound minecraft:entity.experience_orb.pickup master @s",
    };
    return commands;
}

}  // namespace

Result<MinecraftStatus> minecraft_status(Invocation&, std::shared_ptr<BridgeState> bridge) {
    return bridge->status();
}

asio::awaitable<Result<void>> minecraft_test(Invocation, std::shared_ptr<BridgeState> bridge) {
    auto running = minecraft_run(std::move(bridge), test_commands());
    co_return co_await std::move(running);  // g++ 12 rule 1
}

}  // namespace brivol
