#pragma once

#include <string>

#include "json/declare.hpp"
#include "model/tts.hpp"
#include "shell/command.hpp"

namespace brivol {

// Arguments of tts_save.
struct TtsSaveArgs {
    std::string settings;
};
BRIVOL_RECORD(TtsSaveArgs, Strict, settings)

// Speech commands on the record "tts"; each runs on the main thread.
Result<TtsSettings> tts_settings(Invocation& invocation);
Result<TtsSettings> tts_save(Invocation& invocation, const TtsSaveArgs& args);
Result<void> tts_clear(Invocation& invocation);
Result<TtsStatus> tts_status(Invocation& invocation);
Result<void> tts_skip(Invocation& invocation);

}  // namespace brivol
