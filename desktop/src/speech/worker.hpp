#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "async/runtime.hpp"
#include "result.hpp"
#include "speech/state.hpp"

namespace brivol {

// Speaks `text` with `voice` at `volume` (0 to 100): synthesis on `blocking` (the runtime's fast
// pool), then playback on the speech output until the sound has ended or was stopped.
asio::awaitable<Result<void>> speak_with_voice(asio::thread_pool& blocking,
                                               std::shared_ptr<TtsState> state, std::string text,
                                               TtsVoice voice, std::uint8_t volume);

// Starts the speech worker: speaks the queue's entries one at a time, for the life of the
// runtime, keeping the status's speaking and error up to date.
void spawn_tts_worker(Runtime& runtime, std::shared_ptr<TtsState> state);

}  // namespace brivol
