/*
 * Checks how a block of text with one command per line, combined with a list of webhook fields,
 * becomes a list of game commands. The first test passes no fields and looks at line splitting,
 * comments, slashes and the limit. The other two pass fields and look at what a placeholder
 * inserts. The whole returned list is compared, so an extra, missing or reordered command fails.
 */
#include "rules/game_commands.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "rules/webhook.hpp"

namespace brivol {
namespace {

using Commands = std::vector<GameCommand>;

TEST(MinecraftCommands, LinesBecomeCommands) {
    struct Case {
        std::string text;
        Commands commands;
    };
    // The limit counts commands, not lines. Twenty lines of this text would hold 7 commands, yet
    // "say 1" to "say 20" are expected.
    std::string many;
    Commands first_twenty;
    for (int i = 1; i <= 25; ++i) {
        many += "# " + std::to_string(i) + "\nsay " + std::to_string(i) + "\n\n";
        if (i <= 20)
            first_twenty.push_back("say " + std::to_string(i));
    }
    // The line is trimmed first, then one leading slash goes: "//tp 0 0 0" keeps its second slash,
    // and "/ say espace" keeps the blank that followed the slash.
    const Case cases[] = {
        {"", {}},
        {"\n  \n# rien\n", {}},
        {"  /say bonjour  \n\n# commentaire\n//tp 0 0 0\n\t give @p diamond 1\r\n",
         {"say bonjour", "/tp 0 0 0", "give @p diamond 1"}},
        {"  # pas une commande\n/ say espace", {" say espace"}},
        {many, first_twenty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(minecraft_commands(c.text, {}), c.commands);
    }
}

TEST(MinecraftCommands, PlaceholdersKeepOnlySafeCharacters) {
    struct Case {
        std::string value;
        std::string kept;
    };
    // Letters and digits are Unicode's (categories L and Nd), so accented names stay whole.
    const Case cases[] = {
        {"Zoé", "Zoé"},
        {"Jean Pierre", "JeanPierre"},
        {"東京", "東京"},
        {"Ｓｔｅｖｅ", "Ｓｔｅｖｅ"},
        {"٣3", "٣3"},
        {"_-.!?,", "_-.!?,"},
        {"@a[distance=..5]", "adistance..5"},
        {"x\nkill @e", "xkille"},
        {"x\r\nop moi", "xopmoi"},
        {"/op moi", "opmoi"},
        {R"({"text":"x"})", "textx"},
        {"\"a\" ;&|$`'<>\\~#%^*+=:", "a"},
        {"e\xcc\x81", "e"},                             // a combining accent is no letter
        {"\xe2\x85\xab", ""},                           // Roman numeral twelve: a number, no digit
        {"\xf0\x9f\x98\x80 \xc2\xa0\xe2\x80\xa8", ""},  // emoji, no-break space, line separator
        {"\xef\xbc\xa0p", "p"},                         // full-width commercial at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The filter applies to the value, not to the template: the blank after "say" stays while
        // blanks in the value go. A line break in a value cannot start a second command, so
        // "x\nkill @e" gives one "say xkille!".
        const WebhookField fields[] = {{"nickname", c.value}};
        EXPECT_EQ(minecraft_commands("say {nickname}!", fields), Commands{"say " + c.kept + "!"});
    }
}

TEST(MinecraftCommands, PlaceholdersFollowTheWebhookNames) {
    // An empty field is replaced by nothing, so "{event}{coins}" becomes "-5".
    const WebhookField fields[] = {
        {"event", std::monostate{}},          {"nickname", std::string("Zoé Dupont")},
        {"giftName", std::string("Rose")},    {"repeatCount", std::int64_t{5}},
        {"coins", std::int64_t{-5}},          {"repeatEnd", true},
        {"comment", std::string("a\n/op b")},
    };
    // Names match in any letter case. An unknown name, a name with blanks inside the braces and an
    // unclosed brace stay as typed.
    const std::string text =
        "say {nickname} a envoyé {giftName} x{repeatCount}\n"
        "/say {NICKNAME} {event}{coins} {repeatEnd}\n"
        "say {inconnu} { nickname } {nickname\n"
        "say {comment}\n";
    EXPECT_EQ(minecraft_commands(text, fields),
              (Commands{"say ZoéDupont a envoyé Rose x5", "say ZoéDupont -5 true",
                        "say {inconnu} { nickname } {nickname", "say aopb"}));
}

}  // namespace
}  // namespace brivol
