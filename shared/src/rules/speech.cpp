/*
 * Decides whether a live comment is read aloud, with which words and in which voice.
 * normalize_tts_settings brings the settings into range; speech_text_for_event then puts a comment
 * through the host, audience, command and banned-word tests in turn, and spoken cleans what
 * passes. voice_for_user answers separately and applies none of those tests, so it also gives a
 * voice for a comment that has no words to speak. Banned words and comments are compared in the
 * form fold gives them, which makes case and common accents irrelevant. No state is kept between
 * calls.
 */
#include "rules/speech.hpp"

#include <algorithm>
#include <array>

#include "rules/viewers.hpp"
#include "text.hpp"

namespace brivol {
namespace {

// limit_voice falls back to entry 0, so moving it changes the voice of settings with an unknown
// id. Entries may share a model and differ by speaker, as jessica (0) and pierre (1) do.
constexpr std::array<VoiceEntry, 6> catalogue = {{
    {"siwis", "Siwis", "fr_FR-siwis-medium", 0, false},
    {"tom", "Tom", "fr_FR-tom-medium", 0, false},
    {"gilles", "Gilles", "fr_FR-gilles-low", 0, false},
    {"jessica", "Jessica", "fr_FR-upmc-medium", 0, false},
    {"pierre", "Pierre", "fr_FR-upmc-medium", 1, false},
    {"mls", "Lecteurs variés", "fr_FR-mls-medium", 0, true},
}};

constexpr std::size_t max_users = 50;
constexpr std::size_t max_banned_words = 200;
constexpr std::size_t max_banned_chars = 60;
constexpr std::size_t max_rules = 10;
constexpr std::uint32_t max_reader = 124;

struct Folded {
    char32_t from;
    const char* to;
};
// Lower-case letters only, because fold lowers the text before it looks here. `to` is a string
// since "œ" and "æ" give two letters.
constexpr Folded folds[] = {
    {U'à', "a"},  {U'á', "a"}, {U'â', "a"}, {U'ã', "a"}, {U'ä', "a"},  {U'å', "a"},
    {U'æ', "ae"}, {U'ç', "c"}, {U'è', "e"}, {U'é', "e"}, {U'ê', "e"},  {U'ë', "e"},
    {U'ì', "i"},  {U'í', "i"}, {U'î', "i"}, {U'ï', "i"}, {U'ñ', "n"},  {U'ò', "o"},
    {U'ó', "o"},  {U'ô', "o"}, {U'õ', "o"}, {U'ö', "o"}, {U'œ', "oe"}, {U'ù', "u"},
    {U'ú', "u"},  {U'û', "u"}, {U'ü', "u"}, {U'ý', "y"}, {U'ÿ', "y"},
};

// Joiners, variation selectors, the keycap mark and tag characters count too; otherwise a sequence
// of several code points would leave invisible remnants in the spoken text.
bool is_emoji(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) ||
           (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D ||
           c == 0x20E3 || c == 0x3030 || (c >= 0xE0020 && c <= 0xE007F);
}

bool is_word_char(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Outside ASCII everything belongs to a word except emojis, the no-break space and U+2000 to
    // U+206F, so a letter of another script stops a whole-word match just as "a" would.
    return !is_emoji(c) && c != 0xA0 && !(c >= 0x2000 && c <= 0x206F);
}

// Code points of well-formed UTF-8; a malformed byte counts as one unknown character.
template <class F>
void each_char(std::string_view text, F f) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0xFFFD;
        std::size_t n = utf8_decode(text, i, c);
        // A length of 0 would stall the loop, so a malformed byte is stepped over alone; the
        // callback still receives that raw byte.
        if (n == 0)
            n = 1, c = 0xFFFD;
        f(c, text.substr(i, n));
        i += n;
    }
}

// Counts code points, so the cut never splits a multi-byte character.
std::string first_chars(std::string_view text, std::size_t count) {
    std::string out;
    each_char(text, [&](char32_t, std::string_view bytes) {
        if (count > 0) {
            out += bytes;
            --count;
        }
    });
    return out;
}

// Shared by the main voice and the voice of each rule, so both obey the same limits: a rate of 400
// becomes 300, a rate of 0 becomes 50, reader 200 becomes 124.
void limit_voice(std::string& voice, std::uint32_t& reader, std::uint32_t& rate,
                 std::uint32_t& pitch) {
    if (!find_voice_entry(voice))
        voice = std::string(catalogue[0].id);
    reader = std::min(reader, max_reader);
    rate = std::clamp<std::uint32_t>(rate, 50, 300);
    pitch = std::clamp<std::uint32_t>(pitch, 50, 150);
}

std::vector<std::string> normalize_users(const std::vector<std::string>& users) {
    std::vector<std::string> out;
    for (const auto& user : users) {
        std::string name = normalize_viewer_name(user);
        if (name.empty() || out.size() == max_users)
            continue;
        // Compared after normalization but with case kept: "@lea" and "lea" become one entry,
        // "Lea" and "lea" stay two.
        if (std::none_of(out.begin(), out.end(),
                         [&](const std::string& kept) { return kept == name; }))
            out.push_back(std::move(name));
    }
    return out;
}

// Whether `word` stands in `text` (both folded) with no letter or digit just around it.
bool contains_whole_word(std::string_view text, std::string_view word) {
    // Resumes one byte after a rejected hit, as a later one may stand alone: "sot" in "sottise
    // sot" fails at 0, where "t" follows, and passes at 8.
    for (std::size_t at = text.find(word); at != text.npos; at = text.find(word, at + 1)) {
        bool before_ok = true;
        if (at > 0) {
            // The byte before the hit may be the tail of a longer character, so the start of that
            // character is found before decoding.
            const std::size_t start = utf8_floor(text, at - 1);
            char32_t c = 0;
            before_ok = utf8_decode(text, start, c) == 0 || !is_word_char(c);
        }
        bool after_ok = true;
        if (at + word.size() < text.size()) {
            char32_t c = 0;
            after_ok = utf8_decode(text, at + word.size(), c) == 0 || !is_word_char(c);
        }
        if (before_ok && after_ok)
            return true;
    }
    return false;
}

bool is_link(std::string_view word) {
    const std::string lower = to_ascii_lower(word);
    return lower.find("://") != lower.npos || lower.starts_with("www.");
}

// Emojis left out (unless kept), links left out (when asked), blanks collapsed.
std::string spoken(std::string_view text, bool keep_emojis, bool drop_links) {
    std::string cleaned;
    each_char(text, [&](char32_t c, std::string_view bytes) {
        // A blank takes the emoji's place, or "salut😀toi" would be read as one word.
        if (!keep_emojis && is_emoji(c))
            cleaned += ' ';
        else
            cleaned += bytes;
    });
    std::string out;
    std::string word;
    auto flush = [&] {
        if (!word.empty() && !(drop_links && is_link(word))) {
            if (!out.empty())
                out += ' ';
            out += word;
        }
        word.clear();
    };
    each_char(cleaned, [&](char32_t, std::string_view bytes) {
        if (trim_unicode(bytes).empty() && !bytes.empty())
            flush();
        else
            word += bytes;
    });
    // The last word has no blank after it to flush it.
    flush();
    return out;
}

}  // namespace

std::span<const VoiceEntry> voice_catalogue() {
    return catalogue;
}

const VoiceEntry* find_voice_entry(std::string_view id) {
    for (const auto& entry : catalogue)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

std::string fold(std::string_view text) {
    const std::string lower = to_unicode_lower(text);
    std::string out;
    each_char(lower, [&](char32_t c, std::string_view bytes) {
        for (const auto& f : folds) {
            if (f.from == c) {
                out += f.to;
                return;
            }
        }
        out += bytes;
    });
    return out;
}

TtsSettings normalize_tts_settings(TtsSettings s) {
    limit_voice(s.voice, s.reader, s.rate, s.pitch);
    s.volume = std::min<std::uint8_t>(s.volume, 100);
    // Must come before the group list is rebuilt below, which then keeps the donor group set here.
    if (s.who == TtsWho::Donors) {
        s.who = TtsWho::Only;
        s.only = {ViewerGroup::Donor};
    }
    std::vector<ViewerGroup> groups;
    // Rebuilding in enum order drops duplicates and values past List; it relies on List being the
    // last enumerator.
    for (int g = 0; g <= static_cast<int>(ViewerGroup::List); ++g) {
        if (std::find(s.only.begin(), s.only.end(), static_cast<ViewerGroup>(g)) != s.only.end())
            groups.push_back(static_cast<ViewerGroup>(g));
    }
    s.only = std::move(groups);
    s.users = normalize_users(s.users);
    std::vector<BannedWord> words;
    std::vector<std::string> seen;
    for (const auto& word : s.banned_words) {
        std::string text =
            first_chars(trim_unicode(is_utf8(word.text) ? word.text : ""), max_banned_chars);
        // The cut at 60 characters can leave a blank at the end.
        text = std::string(trim_unicode(text));
        if (text.empty() || words.size() == max_banned_words)
            continue;
        // Duplicates are judged folded: after "Été", "ete" is dropped and the first entry's
        // `anywhere` stands.
        std::string folded = fold(text);
        if (std::find(seen.begin(), seen.end(), folded) != seen.end())
            continue;
        seen.push_back(std::move(folded));
        words.push_back(BannedWord{std::move(text), word.anywhere});
    }
    s.banned_words = std::move(words);
    if (s.voice_rules.size() > max_rules)
        s.voice_rules.resize(max_rules);
    for (auto& rule : s.voice_rules) {
        limit_voice(rule.voice.voice, rule.voice.reader, rule.voice.rate, rule.voice.pitch);
        rule.users = normalize_users(rule.users);
    }
    return s;
}

std::optional<std::string> speech_text_for_event(const TtsSettings& settings,
                                                 const SpeechEvent& event) {
    if (event.is_host && !settings.read_host)
        return std::nullopt;
    if (settings.who == TtsWho::Only &&
        !viewer_in_groups(settings.only, settings.users, event.handle, event.roles, event.is_donor))
        return std::nullopt;
    if (settings.who == TtsWho::Donors && !event.is_donor && !event.roles.donor)
        return std::nullopt;
    // Both arms are string_view: with a plain "" the conditional would build a temporary string
    // and `comment` would outlive it.
    const std::string_view comment =
        trim_unicode(is_utf8(event.text) ? std::string_view(event.text) : std::string_view());
    if (settings.skip_commands && comment.starts_with('!'))
        return std::nullopt;
    // Tested before links and emojis are removed, so a banned word inside a link that would be
    // skipped still silences the comment.
    const std::string folded = fold(comment);
    for (const auto& word : settings.banned_words) {
        const std::string banned = fold(word.text);
        if (banned.empty())
            continue;
        if (word.anywhere ? folded.find(banned) != folded.npos
                          : contains_whole_word(folded, banned))
            return std::nullopt;
    }
    std::string text = spoken(comment, settings.read_emojis, settings.skip_links);
    if (text.empty())
        return std::nullopt;
    if (settings.read_name) {
        const std::string name =
            spoken(is_utf8(event.name) ? event.name : "", settings.read_emojis, false);
        // A name made only of emojis can come out empty; the comment is then read without "dit :".
        if (!name.empty())
            return name + " dit : " + text;
    }
    return text;
}

TtsVoice voice_for_user(const TtsSettings& settings, const SpeechEvent& event) {
    for (const auto& rule : settings.voice_rules) {
        // viewer_in_groups takes a span, so the rule's single group is wrapped in an array; the
        // rule's users count only when that group is List.
        const ViewerGroup group[] = {rule.group};
        if (viewer_in_groups(group, rule.users, event.handle, event.roles, event.is_donor))
            return rule.voice;
    }
    return TtsVoice{settings.voice, settings.reader, settings.rate, settings.pitch};
}

}  // namespace brivol
