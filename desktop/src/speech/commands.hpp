#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/declare.hpp"
#include "model/tts.hpp"
#include "shell/command.hpp"

namespace brivol {

class TtsState;

// Arguments of tts_save.
struct TtsSaveArgs {
    std::string settings;
};
BRIVOL_RECORD(TtsSaveArgs, Strict, settings)

// Arguments of tts_try: the text and unsaved settings as JSON.
struct TtsTryArgs {
    std::string text;
    std::string settings;
};
BRIVOL_RECORD(TtsTryArgs, Strict, text, settings)

// Arguments of tts_install and tts_uninstall: a catalogue id.
struct TtsVoiceArgs {
    std::string voice;
};
BRIVOL_RECORD(TtsVoiceArgs, Strict, voice)

// Arguments of tts_preview.
struct TtsPreviewArgs {
    std::string voice;
    std::optional<std::uint32_t> reader;
};
BRIVOL_RECORD(TtsPreviewArgs, Strict, voice, reader)

// The sentence tts_preview speaks.
inline constexpr std::string_view preview_text =
    "Bonjour ! Voici la voix qui lira les messages de ton live.";

// Speech commands on the record "tts"; each runs on the main thread.
Result<TtsSettings> tts_settings(Invocation& invocation, std::shared_ptr<TtsState> state);
Result<TtsSettings> tts_save(Invocation& invocation, std::shared_ptr<TtsState> state,
                             const TtsSaveArgs& args);
Result<void> tts_clear(Invocation& invocation, std::shared_ptr<TtsState> state);
Result<TtsStatus> tts_status(Invocation& invocation, std::shared_ptr<TtsState> state);
Result<void> tts_skip(Invocation& invocation, std::shared_ptr<TtsState> state);
Result<std::vector<VoiceInfo>> tts_catalog(Invocation& invocation, std::shared_ptr<TtsState> state);
Result<std::vector<VoiceInfo>> tts_uninstall(Invocation& invocation,
                                             std::shared_ptr<TtsState> state,
                                             const TtsVoiceArgs& args);
// These run on the runtime; synthesis and downloads wait on the blocking pool.
asio::awaitable<Result<void>> tts_try(Invocation invocation, std::shared_ptr<TtsState> state,
                                      TtsTryArgs args);
asio::awaitable<Result<void>> tts_preview(Invocation invocation, std::shared_ptr<TtsState> state,
                                          TtsPreviewArgs args);
asio::awaitable<Result<std::vector<VoiceInfo>>> tts_install(Invocation invocation,
                                                            std::shared_ptr<TtsState> state,
                                                            TtsVoiceArgs args);

}  // namespace brivol
