/*
 * Turns queued texts into sound, one after the other. The loop waits for an entry, shows it as
 * being spoken, awaits its synthesis and playback, and stores the outcome before asking for the
 * next, so its entries never overlap. It ends when the queue yields no entry.
 */
#include "speech/worker.hpp"

#include <boost/asio/co_spawn.hpp>

#include <optional>

#include "async/pool.hpp"

namespace brivol {
namespace {

asio::awaitable<void> tts_worker(std::shared_ptr<TtsState> state, asio::thread_pool& blocking) {
    for (;;) {
        auto entry = co_await state->speech_queue().next();
        if (!entry)
            co_return;
        state->set_speaking(entry->text);
        // Read for each entry, so a new volume applies from the next text on, while the voice was
        // fixed at queueing.
        const std::uint8_t volume = state->settings().volume;
        auto speaking = speak_with_voice(blocking, state, std::move(entry->text),
                                         std::move(entry->voice), volume);
        Result<void> spoken = co_await std::move(speaking);  // g++ 12 rule 1
        // Success stores none, which clears the previous error; a failure is shown and the loop
        // goes on.
        state->set_result(spoken ? std::nullopt : std::optional(spoken.error().message));
    }
}

}  // namespace

asio::awaitable<Result<void>> speak_with_voice(asio::thread_pool& blocking,
                                               std::shared_ptr<TtsState> state, std::string text,
                                               TtsVoice voice, std::uint8_t volume) {
    const VoiceParameters p = voice_parameters(voice);
    // The closure owns the text and shares the state, because it runs on a pool thread while this
    // coroutine is suspended.
    auto synthesis =
        on_fast_pool(blocking, "La voix s'est arrêtée.", [state, p, text = std::move(text)] {
            return synthesize(state->speech_engine_slot(), state->speech_folder(), *p.entry,
                              p.speaker, p.length_scale, p.pitch_factor, text);
        });
    Result<std::string> wav = co_await std::move(synthesis);  // g++ 12 rule 1
    if (!wav)
        co_return wav.error();
    // Turns the percentage into a factor: 80 gives 0.8.
    const float gain = static_cast<float>(volume) / 100.0f;
    auto playing = play_sound(state->speech_output(), std::move(*wav), gain, true);
    co_return co_await std::move(playing);
}

void spawn_tts_worker(Runtime& runtime, std::shared_ptr<TtsState> state) {
    asio::co_spawn(runtime.executor(), tts_worker(std::move(state), runtime.fast_pool()),
                   log_failure("speech worker"));
}

}  // namespace brivol
