#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/live.hpp"
#include "model/tts.hpp"
#include "rules/viewers.hpp"

namespace brivol {

// One voice of the built-in catalogue: the model file stem in the voices folder, the speaker
// number inside it, and whether the user's reader number picks the speaker instead.
struct VoiceEntry {
    std::string_view id;
    std::string_view name;
    std::string_view model;
    std::uint32_t speaker = 0;
    bool pick_reader = false;
};

// The catalogue; its first entry is "siwis", the voice of unknown ids.
std::span<const VoiceEntry> voice_catalogue();
const VoiceEntry* find_voice_entry(std::string_view id);

// Lower case with the common accented Latin letters replaced by their base letter.
std::string fold(std::string_view text);

// The settings with every value in its allowed range and form.
TtsSettings normalize_tts_settings(TtsSettings settings);

// What the speech service knows of one comment.
struct SpeechEvent {
    std::string text;
    std::string name;
    std::string handle;
    ViewerRoles roles;
    bool is_host = false;
    bool is_donor = false;
};

// The words to speak for a comment, or none when the reading rules leave it out. The caller
// has checked `enabled` and the pause switch.
std::optional<std::string> speech_text_for_event(const TtsSettings& settings,
                                                 const SpeechEvent& event);

// The voice of the first rule that admits the viewer, else the settings' own.
TtsVoice voice_for_user(const TtsSettings& settings, const SpeechEvent& event);

}  // namespace brivol
