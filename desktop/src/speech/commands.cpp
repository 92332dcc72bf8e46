/*
 * Answers the page's speech requests by passing each one to the shared TtsState, the speech engine
 * or the installer. The plain functions answer at once, while the three coroutines take their
 * arguments by value, because they outlive the call that starts them, and suspend during the slow
 * part. Where the page names a voice to preview, install or remove, voice_call resolves the id
 * first, so an unknown one ends the call before a sound is stopped or a file touched.
 */
#include "speech/commands.hpp"

#include "async/pool.hpp"
#include "json/record.hpp"
#include "speech/engine.hpp"
#include "speech/install.hpp"
#include "speech/state.hpp"
#include "speech/worker.hpp"

namespace brivol {

BRIVOL_COMPILE(TtsSaveArgs, TtsTryArgs, TtsVoiceArgs, TtsPreviewArgs)

namespace {

// A catalogue voice named by the page, with the speech service's record.
struct VoiceCall {
    // Not owned: tts_install hands this pointer to a pool thread, so the entry has to outlive the
    // call.
    const VoiceEntry* entry;
    std::shared_ptr<TtsState> state;
};

// The state is moved into the result, so callers give up their own pointer and go on through
// call->state.
Result<VoiceCall> voice_call(std::shared_ptr<TtsState> state, std::string_view id) {
    const VoiceEntry* entry = find_voice_entry(id);
    if (!entry)
        return Error{"Voix inconnue : « " + std::string(id) + " »."};
    return VoiceCall{entry, std::move(state)};
}

// Stops what the speech output plays, then speaks `text` to its end. Not a coroutine: the
// caller awaits the result.
asio::awaitable<Result<void>> speak_now(Invocation& invocation, std::shared_ptr<TtsState> state,
                                        std::string text, TtsVoice voice, std::uint8_t volume) {
    // Runs at the call, not at the await, so the current sound is cut before speak_with_voice is
    // even called.
    stop_sounds(state->speech_output());
    return speak_with_voice(invocation.shell().runtime().fast_pool(), std::move(state),
                            std::move(text), std::move(voice), volume);
}

}  // namespace

Result<TtsSettings> tts_settings(Invocation&, std::shared_ptr<TtsState> state) {
    return state->settings();
}

Result<TtsSettings> tts_save(Invocation&, std::shared_ptr<TtsState> state,
                             const TtsSaveArgs& args) {
    return save_tts_settings(*state, args.settings);
}

Result<void> tts_clear(Invocation&, std::shared_ptr<TtsState> state) {
    state->clear_speech_queue();
    return {};
}

Result<TtsStatus> tts_status(Invocation&, std::shared_ptr<TtsState> state) {
    return state->status();
}

Result<void> tts_skip(Invocation&, std::shared_ptr<TtsState> state) {
    // Makes no call on the queue, unlike tts_clear, which goes through the state.
    stop_sounds(state->speech_output());
    return {};
}

Result<std::vector<VoiceInfo>> tts_catalog(Invocation&, std::shared_ptr<TtsState> state) {
    return voice_infos(state->speech_folder());
}

Result<std::vector<VoiceInfo>> tts_uninstall(Invocation&, std::shared_ptr<TtsState> state,
                                             const TtsVoiceArgs& args) {
    auto call = voice_call(std::move(state), args.voice);
    if (!call)
        return call.error();
    if (auto removed = uninstall_voice(*call->state, *call->entry); !removed)
        return removed.error();
    // Built after the removal, so the page gets the new installed flags in the same answer.
    return voice_infos(call->state->speech_folder());
}

asio::awaitable<Result<void>> tts_try(Invocation invocation, std::shared_ptr<TtsState> state,
                                      TtsTryArgs args) {
    auto read = TtsSettings_from_json(args.settings);
    if (!read)
        co_return Error{"Réglages invalides : " + read.error().message};
    // These values come straight from the page and were not saved, so they are normalized before
    // one is used.
    const TtsSettings settings = normalize_tts_settings(std::move(*read));
    auto speaking = speak_now(
        invocation, std::move(state), std::move(args.text),
        TtsVoice{settings.voice, settings.reader, settings.rate, settings.pitch}, settings.volume);
    co_return co_await std::move(speaking);
}

asio::awaitable<Result<void>> tts_preview(Invocation invocation, std::shared_ptr<TtsState> state,
                                          TtsPreviewArgs args) {
    // The state is copied from call into speak_now below, not moved: the volume is read from it in
    // the same argument list, whose evaluation order is not fixed.
    auto call = voice_call(std::move(state), args.voice);
    if (!call)
        co_return call.error();
    // The voice as it is: normal speed and pitch, at the saved volume.
    auto speaking = speak_now(invocation, call->state, std::string(preview_text),
                              TtsVoice{args.voice, args.reader.value_or(0), 100, 100},
                              call->state->settings().volume);
    co_return co_await std::move(speaking);
}

asio::awaitable<Result<std::vector<VoiceInfo>>> tts_install(Invocation invocation,
                                                            std::shared_ptr<TtsState> state,
                                                            TtsVoiceArgs args) {
    auto call = voice_call(std::move(state), args.voice);
    if (!call)
        co_return call.error();
    // Being in the catalogue is not enough: the model must also have published files, otherwise
    // the same error as for an unknown id is given.
    auto downloads = voice_downloads(call->entry->model);
    if (!downloads)
        co_return Error{"Voix inconnue : « " + args.voice + " »."};
    // The lambda holds its own state pointer and download list, since it runs on another thread.
    auto installing =
        on_slow_pool(invocation.shell().runtime(), "L'installation s'est arrêtée.",
                     [state = call->state, entry = call->entry, downloads = std::move(*downloads)] {
                         return install_voice(*state, *entry, downloads);
                     });
    Result<void> installed = co_await std::move(installing);  // g++ 12 rule 1
    if (!installed)
        co_return installed.error();
    co_return voice_infos(call->state->speech_folder());
}

}  // namespace brivol
