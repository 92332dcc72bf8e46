#pragma once

// Key presses into the focused window of the X display (XTest), for the key step.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/actions.hpp"
#include "result.hpp"

namespace brivol {

// How a supported key code reaches the display: the keyboard's XKB name of the key position.
struct KeyPosition {
    std::string_view xkb_name;  // e.g. "AC01" for KeyA
    bool named = false;         // sent as a named (virtual) key rather than a scan code
};

// The position of a key code ("KeyA", "Numpad7", "Home"...), compared exactly; none when the
// code is not supported.
std::optional<KeyPosition> key_position(std::string_view code);

// "La touche n'a pas pu être envoyée : " followed by the description.
std::string key_send_error_text(std::string_view description);

// Presses the combination `repeat` times (at least once), each held `hold` (at least 30 ms),
// 60 ms apart, modifiers around it. Blocks: call it on the blocking pool. Every key it pressed
// is released before it returns, also on a failure or when `release_held_keys` cuts it short.
Result<void> press_key_combo(const KeyCombo& combo, std::chrono::milliseconds hold,
                             std::uint32_t repeat);

// Runs press_key_combo on `pool` and waits for it without blocking; dropping the waiting task
// releases the keys at once. None on success, else the French text.
boost::asio::awaitable<std::optional<std::string>> spawn_key_press(boost::asio::thread_pool& pool,
                                                                   KeyCombo combo,
                                                                   std::chrono::milliseconds hold,
                                                                   std::uint32_t repeat);

// Cuts every key press in progress short, each releasing what it holds, and waits (at most
// about a second) for them to finish. Called when the program quits.
void release_held_keys();

}  // namespace brivol
