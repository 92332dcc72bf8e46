// The pull reader, BufferedValue and the writer, on whole texts.
#include "json/json.hpp"
#include "json/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace brivol;
using namespace brivol::json;

namespace {

// The outcome of parsing a whole text: its compact form, or the error text.
std::string parsed(std::string_view text) {
    // Goes through the tree, so every value is stored, and the compact form shows what was kept:
    // number kinds, key order, repeated keys.
    auto r = parse(text);
    return r ? to_text(*r) : "ERR " + r.error().message;
}

// The outcome of skipping the value under an unknown key of a record.
struct Probe {
    // With `a` as the one known key, a value under `skip` is checked and dropped without a tree.
    std::uint32_t a = 0;
};
BRIVOL_RECORD(Probe, Strict, a)
BRIVOL_COMPILE(Probe)

}  // namespace

namespace {

std::string probed(std::string_view text) {
    auto r = from_json<Probe>(text);
    return r ? "a=" + std::to_string(r->a) : "ERR " + r.error().message;
}

struct Case {
    std::string_view input;
    std::string_view expected;
};

TEST(JsonReader, AcceptsWellFormedText) {
    const Case cases[] = {
        {"null", "null"},
        {" \t\r\n true \n", "true"},
        {"[]", "[]"},
        {"{}", "{}"},
        {R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
        {R"([1,-1,0,-0,1.5,1e3,1E-2,18446744073709551615,18446744073709551616])",
         "[1,-1,0,-0.0,1.5,1000.0,0.01,18446744073709551615,1.8446744073709552e+19]"},
        {R"(-9223372036854775808)", "-9223372036854775808"},
        {"7", "7"},
        {"[0,7,10,1E2,1234567890123456789,12345678901234567890,99999999999999999999]",
         "[0,7,10,100.0,1234567890123456789,12345678901234567890,1e+20]"},
        {R"(-9223372036854775809)", "-9.223372036854776e+18"},
        {R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\b\f\n\r\t")"},
        {R"("\u0041\u00e9\u20AC\ud83d\ude00")", "\"A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\"caf\xc3\xa9 \xf0\x9f\x8e\x81\"", "\"caf\xc3\xa9 \xf0\x9f\x8e\x81\""},
        {R"("\u0001")", R"("\u0001")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parsed(c.input), c.expected);
    }
}

TEST(JsonReader, ClassifiesNumbers) {
    struct Row {
        std::string_view input;
        Kind kind;
    };
    // The sign picks the kind of an integer: Unsigned without a minus, Signed with one. A
    // fraction, an exponent or a value outside 64 bits gives Float, so `1.0` and `1e3` are floats
    // though whole.
    const Row rows[] = {
        {"0", Kind::Unsigned},
        {"18446744073709551615", Kind::Unsigned},
        {"-1", Kind::Signed},
        {"-9223372036854775808", Kind::Signed},
        {"-0", Kind::Float},
        {"1.0", Kind::Float},
        {"1e3", Kind::Float},
        {"18446744073709551616", Kind::Float},
        {"-9223372036854775809", Kind::Float},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.input);
        auto v = parse(r.input);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind(), r.kind);
    }
}

TEST(JsonReader, RefusesMalformedTextWithPosition) {
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"{\"a\":1}x", "trailing characters at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {".5", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 2"},
        {"[\n1,\n  x]", "expected value at line 3 column 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parsed(c.input), "ERR " + std::string(c.expected));
        // A value under an unknown key is checked for syntax the same way.
        if (!c.input.empty() && c.input.find_first_not_of(' ') != std::string_view::npos &&
            c.input != "{\"a\":1}x") {
            // The text that follows can change how the fault shows, so just the refusal is
            // checked. An unclosed `{"a":1` takes the added `,"a":1}` as its own, which leaves the
            // outer object open; an unclosed string ends at the next quote and is followed by a
            // stray `a`.
            std::string wrapped = "{\"skip\":" + std::string(c.input) + ",\"a\":1}";
            EXPECT_NE(probed(wrapped).substr(0, 3), "a=1") << wrapped;
        }
    }
}

TEST(JsonReader, NestingBudgetIs127Levels) {
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The 128th open bracket is refused as it is read, hence column 128.
    EXPECT_TRUE(parse(nested(127)));
    EXPECT_EQ(parsed(nested(128)), "ERR recursion limit exceeded at line 1 column 128");
    // Objects count the same as arrays.
    std::string objects;
    // Each object spends one level and the innermost number none, so 127 objects still fit.
    for (int i = 0; i < 127; ++i) objects += "{\"k\":";
    objects += "1" + std::string(127, '}');
    EXPECT_TRUE(parse(objects));
}

TEST(JsonReader, SkippedValuesSpendNoLevelsAndNeverRecurse) {
    // A million levels would exhaust the stack if each one took a call.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    EXPECT_EQ(probed("{\"skip\":" + deep + ",\"a\":7}"), "a=7");
    // Unclosed, or closed with the wrong bracket: refused, not crashed.
    EXPECT_EQ(probed("{\"skip\":" + std::string(1'000'000, '[')),
              "ERR EOF while parsing a list at line 1 column 1000008");
    // `{"skip":` is 8 bytes, so the millionth bracket is column 1000008 and the wrong `}` comes
    // one later.
    EXPECT_EQ(probed("{\"skip\":" + std::string(1'000'000, '[') + "}"),
              "ERR expected value at line 1 column 1000009");
    // Parsed into a tree, the same text hits the budget.
    EXPECT_EQ(parsed(deep), "ERR recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, SurvivesRandomMutations) {
    const std::string seed =
        R"({"user_id":5,"list":[1,-2.5e3,"x\u00e9",{"k":[true,false,null]}],"s":"caf\u00e9"})";
    // The standard fixes this generator's sequence, so a fixed seed gives the same texts on each
    // run and a failure can be repeated.
    std::mt19937 rng(1234);
    const char alphabet[] = "{}[]\",:\\u0123456789.eE+-tfnrl \x80\xff";
    for (int i = 0; i < 20000; ++i) {
        std::string text = seed;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Needs a text that is not empty, which the reset to `x` at the end of each edit
            // guarantees.
            std::size_t pos = rng() % text.size();
            switch (rng() % 3) {
                case 0:
                    // One less than the size leaves out the closing null byte of the literal.
                    text[pos] = alphabet[rng() % (sizeof alphabet - 1)];
                    break;
                case 1:
                    text.erase(pos, 1 + rng() % 3);
                    break;
                default:
                    text.insert(pos, 1, alphabet[rng() % (sizeof alphabet - 1)]);
            }
            if (text.empty())
                text = "x";
        }
        auto tree = parse(text);
        auto skipped = from_json<Probe>("{\"skip\":" + text + ",\"a\":1}");
        // Parsing and skipping judge syntax alike.
        EXPECT_EQ(bool(tree), bool(skipped)) << text;
        if (tree) {
            // What reads, writes back to text that reads to the same tree.
            auto again = parse(to_text(*tree));
            ASSERT_TRUE(again) << text;
            EXPECT_EQ(*again, *tree) << text;
        } else {
            EXPECT_NE(tree.error().message.find(" at line "), std::string::npos);
        }
    }
}

TEST(JsonWriter, EscapesAndFormatsValues) {
    Object o;
    o.emplace_back("text", BufferedValue("q\"b\\n\n\x01\x1f\xc3\xa9/"));
    // Written as the number 200, not as a character.
    o.emplace_back("u8", BufferedValue(std::uint8_t{200}));
    o.emplace_back("neg", BufferedValue(std::int64_t{-5}));
    // A whole float keeps `.0`, without which it would read back as an integer.
    o.emplace_back("f", BufferedValue(2.0));
    o.emplace_back("g", BufferedValue(0.1));
    o.emplace_back("list", BufferedValue(Array{BufferedValue(), BufferedValue(true)}));
    o.emplace_back("empty", BufferedValue(Object{}));
    EXPECT_EQ(to_text(BufferedValue(o)),
              "{\"text\":\"q\\\"b\\\\n\\n\\u0001\\u001f\xc3\xa9/\",\"u8\":200,\"neg\":-5,"
              "\"f\":2.0,\"g\":0.1,\"list\":[null,true],\"empty\":{}}");
}

TEST(JsonWriter, PrettyFormIndentsByTwo) {
    auto v = parse(R"({"a":1,"b":[1,{"c":[]}],"d":{}})");
    ASSERT_TRUE(v);
    // Empty lists and objects stay on one line, and no line feed ends the text.
    EXPECT_EQ(to_json_pretty(*v),
              "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    {\n      \"c\": []\n    }\n  ],\n"
              "  \"d\": {}\n}");
}

TEST(JsonFloats, ErrorTextsAndTheWriterShowTheShortestDigits) {
    // Plain digits run from 0.00001 up to below 1e16; beyond either end an exponent is used, with
    // its sign. Near 1234567890123456.7 doubles lie 0.25 apart, so the one stored ends in .75,
    // which the shortest form shows as .8.
    const std::pair<double, std::string_view> rows[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {24.0, "24.0"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {1e3, "1000.0"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {9.999999999999999e-6, "9.999999999999999e-6"},
        {1e-7, "1e-7"},
        {1000000000000000.0, "1000000000000000.0"},
        {1234567890123456.7, "1234567890123456.8"},
        {1e16, "1e+16"},
        {-1e16, "-1e+16"},
        {18446744073709551616.0, "1.8446744073709552e+19"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
    };
    for (const auto& [value, text] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(format_float(value), text);
        EXPECT_EQ(to_text(BufferedValue(value)), text);
        EXPECT_EQ(parsed("[" + std::string(text) + "]"), "[" + std::string(text) + "]");
        // What the writer gives reads back to the same double.
        auto back = parse(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->as_f64(), value);
        // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(back->as_f64()), std::signbit(value));
    }
    // The writer has no text for what JSON cannot hold.
    EXPECT_EQ(to_text(BufferedValue(std::nan(""))), "null");
    EXPECT_EQ(to_text(BufferedValue(-HUGE_VAL)), "null");
}

TEST(JsonFloats, UnderflowReadsAsZeroAndOverflowIsRefused) {
    const std::string tiny = "0." + std::string(323, '0') + "1";   // 1e-324
    const std::string huge = "1" + std::string(310, '0') + "e-1";  // 1e309
    // Holds its input by value, as several are joined at run time and a view of them would dangle.
    struct Owned {
        std::string input;
        std::string_view expected;
    };
    // Digits and exponent are weighed together, not the exponent alone: `0.0001e309` is 1e305 and
    // passes, `0.001e312` is 1e309 and does not. A zero stays zero whatever its exponent. 1e-324
    // lies below half the smallest double and rounds to zero; with a 5 as the last digit it
    // becomes 5e-324, that smallest double.
    const Owned cases[] = {
        {tiny, "0.0"},
        {"-" + tiny, "-0.0"},
        {"1e-400", "0.0"},
        {"-1E-400", "-0.0"},
        {"0.0001e-320", "0.0"},
        {"1e-99999999999999999999999", "0.0"},
        {"0e99999", "0.0"},
        {"0.000e400", "0.0"},
        {"0.0001e309", "1e+305"},
        {"100e306", "1e+308"},
        {tiny.substr(0, 325) + "5", "5e-324"},
        {huge, "ERR number out of range at line 1 column 314"},
        {"-" + huge, "ERR number out of range at line 1 column 315"},
        {"1e400", "ERR number out of range at line 1 column 5"},
        {"1000e306", "ERR number out of range at line 1 column 8"},
        {"0.001e312", "ERR number out of range at line 1 column 9"},
        {"1e99999999999999999999999", "ERR number out of range at line 1 column 25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        EXPECT_EQ(parsed(c.input), c.expected);
    }
}

}  // namespace
