#pragma once

// The game commands of a minecraft step: its text made into the commands the game mod runs.
// Pure functions.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivol {

struct WebhookField;

// One command for the game to run as the chosen player, as the mod receives it: what the game's
// chat takes after its "/". Not a page command of the interface.
using GameCommand = std::string;

inline constexpr std::size_t max_minecraft_commands = 20;

// The game commands of a minecraft step, at most 20: each line trimmed, empty lines and "#"
// comments skipped, one leading "/" removed, each {placeholder} filled from the field of that
// name with only letters, digits and "_-.!?," kept.
std::vector<GameCommand> minecraft_commands(std::string_view text,
                                            std::span<const WebhookField> fields);

}  // namespace brivol
