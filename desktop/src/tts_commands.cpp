/*
 * Answers the speech commands by looking up the shared state under "tts" and calling it; when the
 * lookup fails, the command returns its error. The state does its own locking, so nothing is
 * locked here.
 */
#include "tts_commands.hpp"

#include "json/record.hpp"
#include "tts_state.hpp"

namespace brivol {

BRIVOL_COMPILE(TtsSaveArgs)

Result<TtsSettings> tts_settings(Invocation& invocation) {
    auto state = invocation.record<TtsState>("tts");
    if (!state)
        return state.error();
    return (*state)->settings();
}

Result<TtsSettings> tts_save(Invocation& invocation, const TtsSaveArgs& args) {
    auto state = invocation.record<TtsState>("tts");
    if (!state)
        return state.error();
    return save_tts_settings(**state, args.settings);
}

Result<void> tts_clear(Invocation& invocation) {
    auto state = invocation.record<TtsState>("tts");
    if (!state)
        return state.error();
    (*state)->clear_speech_queue();
    return {};
}

Result<TtsStatus> tts_status(Invocation& invocation) {
    auto state = invocation.record<TtsState>("tts");
    if (!state)
        return state.error();
    return (*state)->status();
}

// Stops the sound being played but leaves the queue alone, so the worker moves on to the next
// entry; tts_clear drops the waiting ones too.
Result<void> tts_skip(Invocation& invocation) {
    auto state = invocation.record<TtsState>("tts");
    if (!state)
        return state.error();
    stop_sounds((*state)->speech_output());
    return {};
}

}  // namespace brivol
