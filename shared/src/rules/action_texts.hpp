#pragma once

// The French texts that name actions, steps and live events, for the run status, the webhook
// fields and the wheel's labels. Pure functions; none fails.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/actions.hpp"

namespace brivol {

// A gift's name by its id, as the caller knows gifts; none when unknown.
using GiftLookup = std::function<std::optional<std::string>(std::int64_t gift_id)>;

// Control characters (U+0000 to U+001F, U+007F to U+009F) dropped, the first 24 characters
// kept, then trimmed.
std::string clean_label(std::string_view text);

// "1 h 1 min 1 s", "0 s" for nothing.
std::string describe_duration(std::uint32_t seconds);

// "Ctrl + Maj + F5": the modifiers, then the label or else the code.
std::string display(const KeyCombo& combo);

// "compteur +5", "compteur −5", "compteur à 1 500".
std::string describe(CounterOp op, std::int64_t amount);

// A few words naming one step.
std::string short_text(const Step& step);

// The name under which an action is shown: its trimmed name, or what starts it and its first
// step when it has none (or the editor's default name).
std::string display_name(const Action& action, const GiftLookup& lookup);
// The same with a lookup that knows no gift, as the engine names its runs.
std::string display_name(const Action& action);

// One line describing a live event.
std::string describe_live_trigger(const LiveTrigger& event);

}  // namespace brivol
