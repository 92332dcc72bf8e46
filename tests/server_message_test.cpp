// The live service's messages: the envelope in its three forms, every variant, the payloads the
// envelope owns, the snapshot's defaults and the texts of the errors.
#include "model/server_message.hpp"

#include "json/record.hpp"
#include "record_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

using namespace brivol;
using testing_support::strip_position;

namespace {

// A frame read whole, written back; or "ERR " and the error without its position, which it
// must carry.
std::string frame(std::string_view text) {
    auto r = ServerMessage_from_json(text);
    if (r)
        return json::to_json(*r);
    const std::string& e = r.error().message;
    EXPECT_NE(e.find(" at line "), std::string::npos) << e;
    return "ERR " + strip_position(e);
}

template <class T>
struct IsOwned : std::false_type {};
template <class T>
struct IsOwned<std::unique_ptr<T>> : std::true_type {};

// A variant with its default payload; a payload held on the heap is allocated.
template <class A>
A sample() {
    A a{};
    if constexpr (requires { a.value; }) {
        if constexpr (IsOwned<decltype(a.value)>::value)
            a.value = std::make_unique<typename decltype(a.value)::element_type>();
    }
    return a;
}

struct Written {
    std::string tag;
    std::string data;  // empty for a unit variant
    std::string whole;
};

// Every variant, written from its default payload.
std::vector<Written> every_variant() {
    using V = decltype(ServerMessage::value);
    std::vector<Written> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                ServerMessage m{
                    V(std::in_place_index<I>, sample<std::variant_alternative_t<I, V>>())};
                std::string whole = json::to_json(m);
                auto tree = json::parse(whole).value();
                Written w{tree.as_object()[0].second.as_string(), "", whole};
                if (tree.as_object().size() == 2)
                    w.data = json::to_json(tree.as_object()[1].second);
                out.push_back(std::move(w));
            }(),
            ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
    return out;
}

TEST(ServerMessage, EveryVariantReadsInEachForm) {
    auto variants = every_variant();
    EXPECT_EQ(variants.size(), 56u);
    for (const auto& v : variants) {
        SCOPED_TRACE(v.whole);
        std::string data = v.data.empty() ? "null" : v.data;
        const std::string forms[] = {
            R"({"type":")" + v.tag + R"(","data":)" + data + "}",
            R"({"data":)" + data + R"(,"type":")" + v.tag + R"("})",
            R"([")" + v.tag + R"(",)" + data + "]",
        };
        for (const auto& form : forms) {
            SCOPED_TRACE(form);
            EXPECT_EQ(frame(form), v.whole);
        }
    }
}

TEST(ServerMessage, EnvelopeForms) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {R"({"type":"skip_speech"})", R"({"type":"skip_speech"})"},
        {R"({"type":"skip_speech","data":null})", R"({"type":"skip_speech"})"},
        {R"({"data":null,"type":"skip_speech"})", R"({"type":"skip_speech"})"},
        {R"({"type":"best_gift"})", R"({"type":"best_gift","data":null})"},
        {R"({"type":"best_gift","data":null})", R"({"type":"best_gift","data":null})"},
        {R"({"type":"counter","data":5})", R"({"type":"counter","data":5})"},
        {R"({"data":5,"type":"counter"})", R"({"type":"counter","data":5})"},
        {R"({"type":{"counter":null},"data":5})", R"({"type":"counter","data":5})"},
        {R"(["counter",5])", R"({"type":"counter","data":5})"},
        {R"({"x":[1,{"y":2}],"type":"counter","z":true,"data":5,"w":null})",
         R"({"type":"counter","data":5})"},
        {" \n\t{\"type\":\"counter\",\"data\":1}\r\n ", R"({"type":"counter","data":1})"},
        {R"({"t\u0079pe":"c\u006funter","\u0064ata":1})", R"({"type":"counter","data":1})"},
        {R"({"type":"counter","data":9223372036854775807})",
         R"({"type":"counter","data":9223372036854775807})"},
        {R"({"type":"counter","data":-9223372036854775808})",
         R"({"type":"counter","data":-9223372036854775808})"},
        {R"({"type":"simulating","data":true})", R"({"type":"simulating","data":true})"},
        {R"({"type":"overlay_views","data":{"b":1,"a":2,"b":3}})",
         R"({"type":"overlay_views","data":{"a":2,"b":3}})"},
        {R"({"type":"overlay_views","data":{}})", R"({"type":"overlay_views","data":{}})"},
        {R"({"type":"run_action","data":{"id":"x","extra":1}})",
         R"({"type":"run_action","data":{"id":"x"}})"},
    };
    for (const auto& [input, outcome] : rows) {
        SCOPED_TRACE(input);
        EXPECT_EQ(frame(input), outcome);
    }
}

TEST(ServerMessage, EnvelopeErrors) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {R"({"type":"skip_speech","data":{}})",
         "ERR invalid type: map, expected unit variant ServerMessage::SkipSpeech"},
        {R"({"type":"counter"})", "ERR missing field `data`"},
        {R"({"type":"counter","data":null})", "ERR invalid type: null, expected i64"},
        {R"({"type":{"counter":1},"data":5})", "ERR invalid type: integer `1`, expected unit"},
        {R"(["counter"])", "ERR invalid length 1, expected adjacently tagged enum ServerMessage"},
        {"[]", "ERR invalid length 0, expected adjacently tagged enum ServerMessage"},
        {R"([{"counter":null},5])", "ERR invalid type: map, expected variant identifier"},
        {"null", "ERR invalid type: null, expected adjacently tagged enum ServerMessage"},
        {"5", "ERR invalid type: integer `5`, expected adjacently tagged enum ServerMessage"},
        {R"("counter")",
         "ERR invalid type: string \"counter\", expected adjacently tagged enum ServerMessage"},
        {R"({"type":"counter","type":"counter","data":1})", "ERR duplicate field `type`"},
        {R"({"data":1,"data":2,"type":"counter"})", "ERR duplicate field `data`"},
        {R"({"type":"counter","data":1,"type":"counter"})", "ERR duplicate field `type`"},
        {"{}", "ERR missing field `type`"},
        {R"({"data":1})", "ERR missing field `type`"},
        {R"({"type":"counter","data":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"type":"counter","data":1.0})",
         "ERR invalid type: floating point `1.0`, expected i64"},
        {R"({"type":"counter","data":"1"})", "ERR invalid type: string \"1\", expected i64"},
        {R"({"type":"simulating","data":1})", "ERR invalid type: integer `1`, expected a boolean"},
        {R"({"type":"overlay_views","data":{"a":-1}})",
         "ERR invalid value: integer `-1`, expected u32"},
        {R"({"type":"overlay_views","data":[]})", "ERR invalid type: sequence, expected a map"},
        {R"({"type":"run_action","data":{}})", "ERR missing field `id`"},
        {R"({"type":"run_action","data":{"id":"x","id":"y"}})", "ERR duplicate field `id`"},
        {R"({"type":"run_action","data":["x"]})",
         "ERR invalid type: sequence, expected struct variant ServerMessage::RunAction"},
    };
    for (const auto& [input, outcome] : rows) {
        SCOPED_TRACE(input);
        EXPECT_EQ(frame(input), outcome);
    }
}

TEST(ServerMessage, UnknownTagListsEveryTagInOrder) {
    std::string e = frame(R"({"type":"Counter","data":1})");
    EXPECT_TRUE(
        e.starts_with("ERR unknown variant `Counter`, expected one of `welcome`, "
                      "`logged_out`, `auth_error`,"))
        << e;
    EXPECT_TRUE(e.ends_with("`last_gift`, `last_follower`, `last_person`")) << e;
}

TEST(ServerMessage, ErrorStaysOnOneLine) {
    std::string e = frame("{\"type\":\"a\\nb\\u0007\",\"data\":1}");
    EXPECT_TRUE(e.starts_with("ERR unknown variant `a\\nb\\u{7}`, expected one of ")) << e;
    EXPECT_EQ(e.find('\n'), std::string::npos);
}

}  // namespace
