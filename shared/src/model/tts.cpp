/*
 * Converts the speech settings, status and voices to JSON, and reads the settings back. Banned
 * words have a hand-written codec: text is first buffered by brivol_read_text, then
 * brivol_read_tree accepts a plain string or an object, while brivol_write goes through the object
 * form alone.
 */
#include "model/tts.hpp"

#include "json/record.hpp"

namespace brivol {

// The object form of a stored banned word: "text" required, "anywhere" false when absent.
struct SavedBannedWordNow {
    std::string text;
    bool anywhere = false;
};
BRIVOL_RECORD(SavedBannedWordNow, Strict, text, anywhere)
BRIVOL_RULES(SavedBannedWordNow, defaulted(&SavedBannedWordNow::anywhere))

namespace {
constexpr std::string_view no_variant =
    "data did not match any variant of untagged enum SavedBannedWord";

}  // namespace

BRIVOL_COMPILE(TtsWho, TtsVoice, VoiceRule, TtsSettings, Install, TtsStatus, VoiceInfo,
               SavedBannedWordNow)

bool brivol_read_tree(const json::BufferedValue& value, json::Failure& failure, bool,
                      BannedWord& out) {
    // A plain string carries no flag, so it becomes a word with `anywhere` false.
    if (value.kind() == json::Kind::String) {
        out = BannedWord{value.as_string(), false};
        return true;
    }
    SavedBannedWordNow now;
    // Details of a failed object read stay in `inner` and are dropped; the caller gets the one
    // no_variant message whatever the cause. `out` is assigned only on success.
    json::Failure inner;
    if (value.kind() == json::Kind::Object && json::read(value, now, inner)) {
        out = BannedWord{std::move(now.text), now.anywhere};
        return true;
    }
    failure.message = std::string(no_variant);
    return false;
}

bool brivol_read_text(json::Reader& reader, BannedWord& out, bool) {
    // Untagged: the value is buffered, then each stored form is tried in turn.
    json::BufferedValue value;
    // A failure here returns at once, without the no_variant message, which is only for a value
    // that was buffered but fits neither form.
    if (!json::read(reader, value))
        return false;
    json::Failure failure;
    if (!brivol_read_tree(value, failure, true, out))
        return reader.fail(failure.message);
    return true;
}

void brivol_write(json::Writer& writer, const BannedWord& value) {
    // A word read from a plain string is therefore saved as an object the next time the settings
    // are written.
    json::write(writer, SavedBannedWordNow{value.text, value.anywhere});
}

Result<TtsSettings> TtsSettings_from_json(std::string_view text) {
    return json::from_json<TtsSettings>(text);
}
std::string TtsSettings_to_json(const TtsSettings& settings) {
    return json::to_json(settings);
}
std::string TtsSettings_to_pretty_json(const TtsSettings& settings) {
    return json::to_json_pretty(settings);
}
std::string TtsStatus_to_json(const TtsStatus& status) {
    return json::to_json(status);
}
std::string VoiceInfos_to_json(const std::vector<VoiceInfo>& voices) {
    return json::to_json(voices);
}

}  // namespace brivol
