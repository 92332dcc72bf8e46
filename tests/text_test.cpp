/*
 * Checks the text helpers against tables of inputs and expected results: UTF-8 validation,
 * decoding and lossy repair, cutting and trimming, ASCII letter case, and Base64. The tests share
 * no state, so they can run in any order. In most of them SCOPED_TRACE names the row in hand, so a
 * failure inside a loop can be traced to its input.
 */
#include <gtest/gtest.h>

#include <string>

#include "text.hpp"

using namespace brivol;

TEST(Text, Utf8WellFormedness) {
    struct Case {
        std::string text;
        bool utf8;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"Déjà vu 日本 😀", true},
        {"\x7f", true},
        {"\xef\xbf\xbf", true},           // U+FFFF
        {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
        {"\x80", false},                  // a lone continuation byte
        {"\xc3", false},                  // cut short
        {"\xc0\xaf", false},              // overlong
        {"\xe0\x80\xaf", false},          // overlong
        {"\xed\xa0\x80", false},          // a surrogate
        {"\xf4\x90\x80\x80", false},      // past U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},  // five bytes
        {"ok\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(is_utf8(c.text), c.utf8);
    }
    char32_t point = 0;
    // The payload bits of e2 82 ac are 0010, 000010 and 101100, together 0x20AC, the euro sign.
    // The result 3 is the length of the sequence that starts at offset 0.
    EXPECT_EQ(utf8_decode("\xe2\x82\xac", 0, point), 3u);
    EXPECT_EQ(point, U'€');
}

TEST(Text, CutsAndTrims) {
    const std::string word = "aé€😀";  // 1, 2, 3 and 4 bytes
    struct Cut {
        std::size_t at, floor;
    };
    // The characters start at bytes 0, 1, 3 and 6, and the text ends at 10. A cut at 5 falls
    // inside the euro sign and moves back to 3; a cut at 9 moves back to 6; a cut at 10 is the end
    // and stays.
    const Cut cuts[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(utf8_floor(word, c.at), c.floor);
    }
    struct Trim {
        std::string text, trimmed;
    };
    const Trim trims[] = {
        {"  a b \t\n", "a b"},
        {"\u00a0\u3000mot\u2029", "mot"},
        {"\u200bmot", "\u200bmot"},  // a zero-width space is not white space
        {" \n ", ""},
        {"", ""},
    };
    for (const auto& c : trims) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(trim_unicode(c.text), c.trimmed);
    }
}

TEST(Text, AsciiLetterCase) {
    // The two bytes of É lie above 0x7F and must come through unchanged; lowering them would break
    // the UTF-8.
    EXPECT_EQ(to_ascii_lower("Content-TYPE: Été 09"), "content-type: Été 09");
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"X-File-Name", "x-file-name", true},
        {"ÉTÉ", "été", false},
        {"abc", "abcd", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal);
    }
    EXPECT_TRUE(ends_with_ignoring_ascii_case("LOGO.PNG", ".png"));
    // The text is shorter than the suffix, so the answer must be false without looking before its
    // start.
    EXPECT_FALSE(ends_with_ignoring_ascii_case("png", ".png"));
}

TEST(Text, LossyUtf8) {
    struct Case {
        std::string in, out;
    };
    // The literals are split after \xff because a hex escape would take the following b as one
    // more digit. The zero byte needs an explicit length, or the string would end before it.
    const Case cases[] = {
        {"", ""},
        {"é ok", "é ok"},
        {"a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate, byte by byte
        {std::string("\0z", 2), std::string("\0z", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf8_lossy(c.in), c.out);
}

TEST(Text, Base64) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"AAEC/w==", std::string("\0\1\2\xff", 4)},
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zm9", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {"Zm=v", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Z===", std::nullopt},
        {"Zm9-", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
        // Accepted texts must also encode back to themselves, padding included; refused ones have
        // no bytes to encode.
        if (c.bytes) {
            EXPECT_EQ(base64_encode(*c.bytes), c.text);
        }
    }
}
