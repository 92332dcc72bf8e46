#pragma once

// Key presses into the focused window of the X display (XTest), for the key step.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/actions.hpp"
#include "platform/asio.hpp"
#include "result.hpp"

namespace brivol {

class ElasticPool;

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

// One connection to the X display for the events of one key step; every key it still holds
// down is released when it closes. Its calls wait briefly for the display: make them on the
// runtime's slow pool, one at a time.
class KeySimulator {
public:
    // The errors are the key step's texts.
    static Result<std::unique_ptr<KeySimulator>> open();
    ~KeySimulator();
    KeySimulator(const KeySimulator&) = delete;
    KeySimulator& operator=(const KeySimulator&) = delete;

    // The X key code of the key position named `xkb_name` on this display's keyboard.
    Result<unsigned> key_code(std::string_view xkb_name) const;
    // Presses (`down`) or releases the key with the X key code `code`, once the display has
    // taken the event; a refused event fails with the key step's text.
    Result<void> send(unsigned code, bool down);

private:
    struct Connection;
    explicit KeySimulator(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> x_;
    std::vector<unsigned> held_;
};

// The key step: presses the combination `repeat` times (at least once), each held `hold` (at
// least 30 ms), 60 ms apart, modifiers around it. The calls to the display run on `pool`; the
// hold and the gaps are timers of the awaiting coroutine. Every key pressed is released before
// it ends, also on a failure or when `release_held_keys` cuts it short; dropping the waiting
// task releases them on `pool`. A failure is the French text.
asio::awaitable<Result<void>> spawn_key_press(ElasticPool& pool, KeyCombo combo,
                                              std::chrono::milliseconds hold, std::uint32_t repeat);

// As spawn_key_press, blocking the calling thread until the last release.
Result<void> press_key_combo(const KeyCombo& combo, std::chrono::milliseconds hold,
                             std::uint32_t repeat);

// Cuts every key press in progress short, each releasing what it holds, and waits (at most
// about a second) for them to finish. Called when the program quits.
void release_held_keys();

}  // namespace brivol
