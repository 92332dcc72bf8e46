/*
 * Follows the speech settings from JSON to the spoken sentence. The settings tests read JSON,
 * write it back in compact or pretty form and push extreme values through normalisation. The rule
 * tests hand settings and a chat event to one function that returns the sentence or nothing, and
 * to another that picks the voice. Reading and normalising are separate steps: reading keeps odd
 * but valid values, and they are tidied when normalize_tts_settings is called.
 */
#include "rules/speech.hpp"

#include <gtest/gtest.h>

namespace brivol {
namespace {

// The adjacent literals join into one string that is compared whole, so key order and the absence
// of blanks count as well as the values.
constexpr const char* default_compact =
    R"({"enabled":false,"voice":"siwis","reader":0,"rate":100,"pitch":100,"volume":80,)"
    R"("who":"everyone","only":[],"users":[],"read_name":true,"read_host":false,)"
    R"("skip_commands":true,"skip_links":true,"read_emojis":false,"banned_words":[],)"
    R"("voice_rules":[]})";

TEST(TtsSettings, DefaultsAndForms) {
    // A field missing from an object or an array takes its default and is no error.
    const char* defaults[] = {"{}", "[]", "  {}  "};
    for (const char* text : defaults) {
        SCOPED_TRACE(text);
        auto read = TtsSettings_from_json(text);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, TtsSettings{});
    }
    EXPECT_EQ(TtsSettings_to_json(TtsSettings{}), default_compact);
    auto enabled = TtsSettings_from_json(R"({"enabled":true})");
    ASSERT_TRUE(enabled);
    TtsSettings expected;
    expected.enabled = true;
    EXPECT_EQ(*enabled, expected);
    // An array fills the fields by position, in the order of the compact form: enabled, voice,
    // reader. The fields after the third keep their defaults.
    auto array = TtsSettings_from_json(R"([true,"tom",3])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->voice, "tom");
    EXPECT_EQ(array->reader, 3u);
    EXPECT_EQ(array->rate, 100u);
}

TEST(TtsSettings, BannedWordsAndRules) {
    // Shorter forms are accepted next to the full ones. A bare "zut" becomes a banned word with
    // anywhere false, the unknown key "x" is ignored, and the voice ["tom",1] gets 100 for its
    // rate and pitch.
    auto read = TtsSettings_from_json(
        R"({"who":{"donors":null},"banned_words":["zut",{"text":"nul","anywhere":true,"x":1}],)"
        R"("voice_rules":[{},{"group":"list","users":["@Ami"],"voice":["tom",1]}]})");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->who, TtsWho::Donors);
    EXPECT_EQ(read->banned_words, (std::vector<BannedWord>{{"zut", false}, {"nul", true}}));
    // This has to stop the test on a wrong size, because the next lines index both rules.
    ASSERT_EQ(read->voice_rules.size(), 2u);
    EXPECT_EQ(read->voice_rules[0].group, ViewerGroup::Moderator);
    EXPECT_EQ(read->voice_rules[0].voice, TtsVoice{});
    EXPECT_EQ(read->voice_rules[1].voice, (TtsVoice{"tom", 1, 100, 100}));
    // Donors is still a value of its own after reading. Normalising rewrites it as "only" with
    // "donor" in the list, and "@Ami" loses its @ but keeps its capital.
    auto saved = normalize_tts_settings(*read);
    const std::string json = TtsSettings_to_json(saved);
    EXPECT_NE(json.find(R"("who":"only","only":["donor"])"), json.npos) << json;
    EXPECT_NE(
        json.find(
            R"("banned_words":[{"text":"zut","anywhere":false},{"text":"nul","anywhere":true}])"),
        json.npos)
        << json;
    EXPECT_NE(
        json.find(
            R"({"group":"list","users":["Ami"],"voice":{"voice":"tom","reader":1,"rate":100,"pitch":100}})"),
        json.npos)
        << json;
}

TEST(TtsSettings, ReadingFailures) {
    struct Case {
        const char* text;
        const char* contains;
    };
    // Wrong input is an error, not a reason to fall back on defaults: null for a flag, a key given
    // twice and text after the closing brace all fail. A volume of 256 fails here, while 255 fits
    // the field and is lowered later by normalisation.
    const Case cases[] = {
        {R"({"banned_words":[{"anywhere":true}]})",
         "data did not match any variant of untagged enum SavedBannedWord"},
        {R"({"banned_words":[3]})",
         "data did not match any variant of untagged enum SavedBannedWord"},
        {R"({"volume":256})", ""},
        {R"({"rate":-5})", ""},
        {R"({"enabled":null})", ""},
        {R"({"enabled":true,"enabled":false})", ""},
        {R"(3)", "struct TtsSettings"},
        {R"({"voice_rules":[3]})", "struct VoiceRule"},
        {R"({"voice_rules":[{"voice":3}]})", "struct TtsVoice"},
        {R"({} x)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = TtsSettings_from_json(c.text);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find(c.contains), std::string::npos) << read.error().message;
    }
}

TEST(TtsSettings, PrettyForm) {
    TtsSettings s;
    s.banned_words = {{"zut", false}};
    s.only = {ViewerGroup::Friend};
    // Two blanks per level, empty lists closed on the same line, and no line break at the end.
    const std::string expected =
        "{\n"
        "  \"enabled\": false,\n"
        "  \"voice\": \"siwis\",\n"
        "  \"reader\": 0,\n"
        "  \"rate\": 100,\n"
        "  \"pitch\": 100,\n"
        "  \"volume\": 80,\n"
        "  \"who\": \"everyone\",\n"
        "  \"only\": [\n"
        "    \"friend\"\n"
        "  ],\n"
        "  \"users\": [],\n"
        "  \"read_name\": true,\n"
        "  \"read_host\": false,\n"
        "  \"skip_commands\": true,\n"
        "  \"skip_links\": true,\n"
        "  \"read_emojis\": false,\n"
        "  \"banned_words\": [\n"
        "    {\n"
        "      \"text\": \"zut\",\n"
        "      \"anywhere\": false\n"
        "    }\n"
        "  ],\n"
        "  \"voice_rules\": []\n"
        "}";
    EXPECT_EQ(TtsSettings_to_pretty_json(s), expected);
}

TEST(TtsSettings, NormalisationAtItsEdges) {
    TtsSettings s;
    s.voice = "inconnue";
    s.reader = 500;
    s.rate = 5;
    s.pitch = 1000;
    s.volume = 255;
    // The result holds each group once and not in order of first appearance: List, Moderator, List
    // gives Moderator, List.
    s.only = {ViewerGroup::List, ViewerGroup::Moderator, ViewerGroup::List};
    // With the three entries added below there are 63 names. The blank one and "@@" vanish, and
    // "@user0" repeats "user0", which leaves 60 names, cut to the first 50.
    for (int i = 0; i < 60; ++i) s.users.push_back("@user" + std::to_string(i));
    s.users.insert(s.users.begin(), {"  ", "@@", "user0"});
    // Duplicates are found without regard to case or accents, so "ete" repeats "Été" and the first
    // entry wins along with its flag. The 70 letters are cut to 60.
    s.banned_words = {{"  Été  ", false}, {"ete", true}, {"", false}, {std::string(70, 'x'), true}};
    // The twelve rules are cut to ten, and a rule's voice is limited like the main one: its rate
    // of 1000 becomes 300, just as the main rate of 5 rises to 50.
    s.voice_rules.resize(12);
    s.voice_rules[0].voice.rate = 1000;
    auto n = normalize_tts_settings(s);
    EXPECT_EQ(n.voice, "siwis");
    EXPECT_EQ(n.reader, 124u);
    EXPECT_EQ(n.rate, 50u);
    EXPECT_EQ(n.pitch, 150u);
    EXPECT_EQ(n.volume, 100u);
    EXPECT_EQ(n.only, (std::vector<ViewerGroup>{ViewerGroup::Moderator, ViewerGroup::List}));
    ASSERT_EQ(n.users.size(), 50u);
    EXPECT_EQ(n.users[0], "user0");
    EXPECT_EQ(n.users[1], "user1");
    EXPECT_EQ(n.banned_words,
              (std::vector<BannedWord>{{"Été", false}, {std::string(60, 'x'), true}}));
    EXPECT_EQ(n.voice_rules.size(), 10u);
    EXPECT_EQ(n.voice_rules[0].voice.rate, 300u);
}

TEST(TtsRules, WhatIsSpoken) {
    TtsSettings s;
    // "zut" must stand as a whole word, so "zutique" is read, while "nul" also counts inside
    // "annulé".
    s.banned_words = {{"zut", false}, {"nul", true}};
    struct Case {
        const char* text;
        std::optional<std::string> spoken;
    };
    // A banned word silences the whole message, whereas a link or an emoji is taken out and the
    // rest is read. The blanks around a removed link shrink to one, and if nothing is left, the
    // name is not spoken either.
    const Case cases[] = {
        {"Bonjour tout le monde", "Marie dit : Bonjour tout le monde"},
        {"!commande", std::nullopt},
        {"ZÛT alors", std::nullopt},
        {"zutique", "Marie dit : zutique"},
        {"annulé", std::nullopt},
        {"va sur https://x.example/a maintenant", "Marie dit : va sur maintenant"},
        {"😀😀", std::nullopt},
        {"coucou 😀", "Marie dit : coucou"},
    };
    SpeechEvent event{"", "Marie", "marie", {}, false, false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        event.text = c.text;
        EXPECT_EQ(speech_text_for_event(s, event), c.spoken);
    }
    event.text = "salut";
    // The host's own messages stay silent until read_host is set. Without read_name the sentence
    // loses its "Marie dit : " prefix.
    event.is_host = true;
    EXPECT_EQ(speech_text_for_event(s, event), std::nullopt);
    s.read_host = true;
    s.read_name = false;
    EXPECT_EQ(speech_text_for_event(s, event), "salut");
}

TEST(TtsRules, WhoAndVoices) {
    TtsSettings s = normalize_tts_settings(*TtsSettings_from_json(
        R"({"who":"only","only":["list","donor"],"users":["@Ami"],)"
        R"("voice_rules":[{"group":"moderator","voice":["tom"]},{"group":"donor","voice":["mls",200]}]})"));
    struct Case {
        const char* handle;
        bool moderator;
        bool donor;
        bool read;
        const char* voice;
    };
    // Handles match the list without regard to case, outer blanks or a leading @. The first rule
    // that fits gives the voice, so a moderator who is also a donor gets "tom", not "mls". The
    // voice is chosen apart from whether the message is read: the plain "autre" is not read but
    // still gets "siwis".
    const Case cases[] = {
        {" @ami ", false, false, true, "siwis"}, {"autre", false, false, false, "siwis"},
        {"autre", false, true, true, "mls"},     {"autre", true, true, true, "tom"},
        {"AMI", true, false, true, "tom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        SpeechEvent event{"salut", "x", c.handle, {}, false, c.donor};
        event.roles.moderator = c.moderator;
        EXPECT_EQ(speech_text_for_event(s, event).has_value(), c.read);
        EXPECT_EQ(voice_for_user(s, event).voice, c.voice);
    }
}

}  // namespace
}  // namespace brivol
