#pragma once

#include "json/declare.hpp"
#include "model/live.hpp"
#include "result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivol {

// Whose comments are read aloud.
enum class TtsWho : std::uint8_t { Everyone, Only, Donors };
BRIVOL_ENUM(TtsWho, "everyone", "only", "donors")

// A voice choice: catalogue id, reader (speaker) number, speed and pitch in percent.
struct TtsVoice {
    std::string voice = "siwis";
    std::uint32_t reader = 0;
    std::uint32_t rate = 100;
    std::uint32_t pitch = 100;
    bool operator==(const TtsVoice&) const = default;
};
BRIVOL_RECORD(TtsVoice, Settings, voice, reader, rate, pitch)

// A voice for one group of viewers, or for the named viewers when the group is list.
struct VoiceRule {
    ViewerGroup group = ViewerGroup::Moderator;
    std::vector<std::string> users;
    TtsVoice voice;
    bool operator==(const VoiceRule&) const = default;
};
BRIVOL_RECORD(VoiceRule, Settings, group, users, voice)

// A word that keeps a comment from being read: as a whole word, or anywhere inside words.
// Read from a plain string (anywhere false) or from its object form; written as the object.
struct BannedWord {
    std::string text;
    bool anywhere = false;
    bool operator==(const BannedWord&) const = default;
};
BRIVOL_DECLARE_CODEC(BannedWord)

// The speech settings, kept in "tts.json".
struct TtsSettings {
    bool enabled = false;
    std::string voice = "siwis";
    std::uint32_t reader = 0;
    std::uint32_t rate = 100;
    std::uint32_t pitch = 100;
    std::uint8_t volume = 80;
    TtsWho who = TtsWho::Everyone;
    std::vector<ViewerGroup> only;
    std::vector<std::string> users;
    bool read_name = true;
    bool read_host = false;
    bool skip_commands = true;
    bool skip_links = true;
    bool read_emojis = false;
    std::vector<BannedWord> banned_words;
    std::vector<VoiceRule> voice_rules;
    bool operator==(const TtsSettings&) const = default;
};
BRIVOL_RECORD(TtsSettings, Settings, enabled, voice, reader, rate, pitch, volume, who, only, users,
              read_name, read_host, skip_commands, skip_links, read_emojis, banned_words,
              voice_rules)

// A voice installation in course.
struct Install {
    std::string voice;
    std::uint8_t percent = 0;
    std::string step;
    bool operator==(const Install&) const = default;
};
BRIVOL_RECORD(Install, Strict, voice, percent, step)

// The speech service's state as "tts-status" reports it.
struct TtsStatus {
    std::optional<std::string> speaking;
    std::vector<std::string> queued;
    std::uint64_t waiting = 0;
    std::optional<std::string> error;
    std::optional<Install> installing;
    bool operator==(const TtsStatus&) const = default;
};
BRIVOL_RECORD(TtsStatus, Strict, speaking, queued, waiting, error, installing)

// One voice of the catalogue as the speech page shows it.
struct VoiceInfo {
    std::string id;
    std::string name;
    bool pick_reader = false;
    bool installed = false;
    bool operator==(const VoiceInfo&) const = default;
};
BRIVOL_RECORD(VoiceInfo, Strict, id, name, pick_reader, installed)

Result<TtsSettings> TtsSettings_from_json(std::string_view text);
std::string TtsSettings_to_json(const TtsSettings& settings);
// The form of "tts.json": two spaces per level, no line break after the last brace.
std::string TtsSettings_to_pretty_json(const TtsSettings& settings);
std::string TtsStatus_to_json(const TtsStatus& status);
std::string VoiceInfos_to_json(const std::vector<VoiceInfo>& voices);

}  // namespace brivol
