// The live service's messages: the envelope in its three forms, every variant, the payloads the
// envelope owns, the snapshot's defaults and the texts of the errors.
#include "model/server_message.hpp"

#include "json/record.hpp"
#include "support/record_rows.hpp"

#include <gtest/gtest.h>

#include <array>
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
    // A good frame goes from text to ServerMessage and back to text, so a table row can check what
    // was understood by comparing one string, whatever the order, spacing or escapes of the input.
    auto r = ServerMessage_from_json(text);
    if (r)
        return json::to_json(*r);
    // The reference points into r, which lives until the function returns.
    const std::string& e = r.error().message;
    // The position is checked here because strip_position then removes it and the tables could no
    // longer tell that it was there. EXPECT rather than ASSERT: the ASSERT macros return void and
    // do not compile in a function that returns a string.
    EXPECT_NE(e.find(" at line "), std::string::npos) << e;
    return "ERR " + strip_position(e);
}

// Tells sample() at compile time whether a payload sits behind a std::unique_ptr. The match is on
// the exact type, so a raw or shared pointer counts as not owned.
template <class T>
struct IsOwned : std::false_type {};
template <class T>
struct IsOwned<std::unique_ptr<T>> : std::true_type {};

// A variant with its default payload; a payload held on the heap is allocated.
template <class A>
A sample() {
    // The braces value-initialise the variant: plain numbers without an initialiser of their own
    // become zero, and a unique_ptr payload starts out null.
    A a{};
    // Unit variants have no member named value. The requires test drops the whole branch for them,
    // so the same template compiles for both kinds.
    if constexpr (requires { a.value; }) {
        // The null pointer left by A a{} is replaced by a value-initialised object, so the message
        // written later has a real payload behind it.
        if constexpr (IsOwned<decltype(a.value)>::value)
            a.value = std::make_unique<typename decltype(a.value)::element_type>();
    }
    return a;
}

// The three texts taken from one written message. Tag and data are kept apart so that a test can
// put them together again in another order, and whole is what each rebuilt form must give back.
struct Written {
    std::string tag;
    std::string data;  // empty for a unit variant
    std::string whole;
};

// Every variant, written from its default payload.
std::vector<Written> every_variant() {
    using V = decltype(ServerMessage::value);
    // Filled in the order of the variant's alternatives, because a fold over the comma operator
    // runs its operands from left to right.
    std::vector<Written> out;
    // The template lambda turns the index sequence into one call of the inner lambda per
    // alternative. A variant added to ServerMessage is therefore covered without any change here,
    // provided that sample() can build it.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                // Choosing the alternative by index leaves no doubt about which one is built, even
                // if two of them held the same type. The sample is a temporary and is moved in,
                // which a unique_ptr payload needs since it cannot be copied.
                ServerMessage m{
                    V(std::in_place_index<I>, sample<std::variant_alternative_t<I, V>>())};
                std::string whole = json::to_json(m);
                auto tree = json::parse(whole).value();
                // Relies on the writer putting "type" first and on the parsed object keeping the
                // order of its keys: entry 0 is the tag and entry 1, if there is one, the data.
                Written w{tree.as_object()[0].second.as_string(), "", whole};
                // A unit variant is written with one key and leaves data empty. A payload that is
                // null is still written as a second key and gives the four letters null, so the
                // two cases stay distinct.
                if (tree.as_object().size() == 2)
                    w.data = json::to_json(tree.as_object()[1].second);
                out.push_back(std::move(w));
            }(),
            ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
    return out;
}

// Round trip of the whole variant list. For tag counter and data 5 the inputs are
// {"type":"counter","data":5}, {"data":5,"type":"counter"} and ["counter",5], and all three must
// be written back with "type" first.
TEST(ServerMessage, EveryVariantReadsInEachForm) {
    auto variants = every_variant();
    // A fixed count, so that adding or removing a variant fails here until the number is changed
    // on purpose.
    EXPECT_EQ(variants.size(), 56u);
    for (const auto& v : variants) {
        SCOPED_TRACE(v.whole);
        // The array form needs a second element even for a unit variant, and null is what a unit
        // variant accepts there. It is not written back, so the expected text remains the one
        // without "data".
        std::string data = v.data.empty() ? "null" : v.data;
        const std::string forms[] = {
            R"({"type":")" + v.tag + R"(","data":)" + data + "}",
            R"({"data":)" + data + R"(,"type":")" + v.tag + R"("})",
            R"([")" + v.tag + R"(",)" + data + "]",
        };
        // Two traces are nested, so a failure names both the variant and the form that was being
        // read.
        for (const auto& form : forms) {
            SCOPED_TRACE(form);
            EXPECT_EQ(frame(form), v.whole);
        }
    }
}

// Inputs the envelope must accept, with their normal form. The input may have unknown keys,
// surrounding white space or escaped letters in keys and tags; none of these survives in the
// output.
TEST(ServerMessage, EnvelopeForms) {
    // Leaving out "data" works for skip_speech, which has no payload, and for best_gift, whose
    // payload may be null; the first is written without the key, the second with null. In
    // overlay_views a repeated key is no error: {"b":1,"a":2,"b":3} keeps the last b and comes
    // back sorted as a 2, b 3. The two long counters are the limits of a signed 64-bit integer and
    // must pass through without loss.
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

// Inputs the envelope or a small payload must refuse, with the exact wording. The wording is part
// of the contract, so a changed message in the reader shows up here.
TEST(ServerMessage, EnvelopeErrors) {
    // Several rows are the counterpart of an accepted one. A counter without "data" lacks a field,
    // while a null one has the wrong type. The tag written as {"counter":null} is good in an
    // object but not as the first element of an array. A repeated "type" is refused even after the
    // data has been read, unlike a repeated key inside overlay_views. 9223372036854775808 is one
    // above the largest i64, hence an invalid value and not an invalid type.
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

// The capital in Counter shows that tags are matched by exact case. The first three and the last
// three names of the list are compared, which pins both ends of the order.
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
    // A raw line feed copied from the input would split the message over two lines.
    EXPECT_EQ(e.find('\n'), std::string::npos);
}

// One payload under a tag: what the frame gives with "type" first; with "data" first the same
// unless `data_first` says otherwise.
struct Payload {
    std::string_view tag;
    // A view, though some rows build their data by joining strings. Those temporaries live until
    // the end of the full check_payloads call, so the rows must be written inside the call and not
    // stored in a variable first.
    std::string_view data;
    std::string outcome;  // the written message, or "ERR " and the error
    // Has a default so that a row can stop after three items. Empty can stand for "no difference"
    // because frame() returns either a written message or a text that begins with ERR.
    std::string data_first = "";
};

// Joins the parts without escaping, so data must already be JSON text. The layout is the writer's
// own, "type" first and no spaces, which lets the same helper build both inputs and expected
// outputs.
std::string message(std::string_view tag, std::string_view data) {
    return R"({"type":")" + std::string(tag) + R"(","data":)" + std::string(data) + "}";
}

// Runs each row twice, once per key order. With "data" first the payload comes before the tag that
// says how to read it, so it takes another path through the reader, and the few rows with a fourth
// item record where the two paths answer differently.
void check_payloads(std::initializer_list<Payload> rows) {
    for (const auto& r : rows) {
        SCOPED_TRACE(message(r.tag, r.data));
        EXPECT_EQ(frame(message(r.tag, r.data)), r.outcome);
        std::string swapped =
            R"({"data":)" + std::string(r.data) + R"(,"type":")" + std::string(r.tag) + R"("})";
        EXPECT_EQ(frame(swapped), r.data_first.empty() ? r.outcome : r.data_first);
    }
}

// The payload written back under its tag.
std::string ok(std::string_view tag, std::string_view written) {
    return message(tag, written);
}

// Records with required and optional fields, in object and in array form. An optional field may be
// left out of an object and is then written as null, but the array form of a profile needs all
// four elements.
TEST(ServerMessage, AccountAndProfiles) {
    const std::string profile = R"({"user_id":7,"username":"a","nickname":"b","avatar":null})";
    // An empty avatar stays an empty string and is not turned into null. 18446744073709551615 is
    // the largest u64 and must survive. In logged_out a claimable of {} is read as a record and so
    // lacks user_id, whereas leaving claimable out gives null. Two profiles with the same id are
    // both kept.
    check_payloads({
        {"account", R"({"user_id":7,"username":"a","nickname":"b"})", ok("account", profile)},
        {"account", R"({"user_id":7,"username":"a","nickname":"b","avatar":""})",
         ok("account", R"({"user_id":7,"username":"a","nickname":"b","avatar":""})")},
        {"account", R"([7,"a","b",null])", ok("account", profile)},
        {"account", R"([7,"a","b"])",
         "ERR invalid length 3, expected struct TikTokProfile with 4 elements"},
        {"account", R"({"user_id":18446744073709551615,"username":"a","nickname":"b","bio":1})",
         ok("account",
            R"({"user_id":18446744073709551615,"username":"a","nickname":"b","avatar":null})")},
        {"account", R"({"user_id":-1,"username":"a","nickname":"b"})",
         "ERR invalid value: integer `-1`, expected u64"},
        {"account", "{}", "ERR missing field `user_id`"},
        {"account", R"({"user_id":7,"username":"a"})", "ERR missing field `nickname`"},
        {"account", "null", "ERR invalid type: null, expected struct TikTokProfile"},
        {"logged_out", R"({"overlay_base_url":"o"})",
         ok("logged_out", R"({"overlay_base_url":"o","email":null,"claimable":null})")},
        {"logged_out", R"({"email":"e"})", "ERR missing field `overlay_base_url`"},
        {"logged_out", R"({"overlay_base_url":"o","claimable":{}})", "ERR missing field `user_id`"},
        {"profile_lookup", R"({"username":"u","profile":)" + profile + R"(,"error":"x"})",
         ok("profile_lookup", R"({"username":"u","profile":)" + profile + R"(,"error":"x"})")},
        {"profiles", R"({"profiles":[],"active_profile":0})",
         ok("profiles", R"({"profiles":[],"active_profile":0})")},
        {"profiles", R"({"profiles":[[3,"Live"],{"name":"Live","id":3}],"active_profile":3})",
         ok("profiles",
            R"({"profiles":[{"id":3,"name":"Live"},{"id":3,"name":"Live"}],"active_profile":3})")},
        {"profiles", R"({"profiles":[],"active_profile":null})",
         "ERR invalid type: null, expected u64"},
        {"profiles", R"({"profiles":[]})", "ERR missing field `active_profile`"},
        {"profiles", "{}", "ERR missing field `profiles`"},
        {"profiles", R"({"profiles":[{"id":3}],"active_profile":3})", "ERR missing field `name`"},
        {"reset_email_sent", R"({"email":""})", ok("reset_email_sent", R"({"email":""})")},
        {"auth_error", R"(["m"])",
         "ERR invalid type: sequence, expected struct variant ServerMessage::AuthError"},
        {"auth_error", R"({"message":"m","message":"m"})", "ERR duplicate field `message`"},
    });
    // Stands outside the table because check_payloads puts a "data" key into every frame it
    // builds.
    EXPECT_EQ(frame(R"({"type":"account"})"), "ERR missing field `data`");
}

// Covers status, whose "state" decides which other fields are needed, then events with their
// category names, and the switches, where each field may be left out.
TEST(ServerMessage, LiveStatusEventsAndSwitches) {
    // The expected text for several inputs: user and amount are left out of some of them and are
    // written as null.
    const std::string event =
        R"({"category":"gift","method":"m","user":null,"summary":"s","amount":null,)"
        R"("received_at_ms":1,"data":"d"})";
    // In the array form of status the first element is the state and the rest are its fields, so
    // ["disconnected","x"] is reported as length 1 where 0 were expected. With "data" first a
    // number is taken as a position counted from zero: state 1 is connecting and category 3 is
    // follow, while with "type" first both are refused. The array of controls may be short, and
    // [true] leaves the other two switches false, but four elements are too many in either order,
    // with different errors.
    check_payloads({
        {"status", R"({"state":"disconnected","username":"x"})",
         ok("status", R"({"state":"disconnected"})")},
        {"status", R"(["disconnected"])", ok("status", R"({"state":"disconnected"})")},
        {"status", R"(["disconnected","x"])",
         "ERR invalid length 1, expected 0 elements in sequence"},
        {"status", R"({"username":"u","state":"connecting"})",
         ok("status", R"({"state":"connecting","username":"u"})")},
        {"status", R"({"state":"connected","username":"u"})", "ERR missing field `room_id`"},
        {"status", R"(["connected","u","7"])",
         ok("status", R"({"state":"connected","username":"u","room_id":"7"})")},
        {"status", "[]", "ERR missing field `state`"},
        {"status", R"({"state":"Connected"})",
         "ERR unknown variant `Connected`, expected one of `disconnected`, `connecting`, "
         "`connected`"},
        {"status", R"({"state":1,"username":"u"})",
         "ERR invalid type: integer `1`, expected variant identifier",
         ok("status", R"({"state":"connecting","username":"u"})")},
        {"event", R"({"category":"gift","method":"m","summary":"s","received_at_ms":1,"data":"d"})",
         ok("event", event)},
        {"event",
         R"({"category":{"gift":null},"method":"m","summary":"s","received_at_ms":1,)"
         R"("data":"d","extra":[]})",
         ok("event", event)},
        {"event", R"(["gift","m",null,"s",null,1,"d"])", ok("event", event)},
        {"event", R"(["gift","m",null,"s",null,1])",
         "ERR invalid length 6, expected struct LiveEvent with 7 elements"},
        {"event", R"({"category":3,"method":"m","summary":"s","received_at_ms":1,"data":"d"})",
         "ERR expected value",
         ok("event", R"({"category":"follow","method":"m","user":null,"summary":"s",)"
                     R"("amount":null,"received_at_ms":1,"data":"d"})")},
        {"event", R"({"category":"Gift"})",
         "ERR unknown variant `Gift`, expected one of `chat`, `gift`, `like`, `follow`, `share`, "
         "`member`, `viewers`, `social`, `system`, `error`"},
        {"event",
         R"({"category":"gift","method":"m","summary":"s","received_at_ms":1,)"
         R"("data":{"k":1}})",
         "ERR invalid type: map, expected a string"},
        {"event", "{}", "ERR missing field `category`"},
        {"controls", "{}",
         ok("controls", R"({"actions_paused":false,"tts_paused":false,"alerts_paused":false})")},
        {"controls", "[true]",
         ok("controls", R"({"actions_paused":true,"tts_paused":false,"alerts_paused":false})")},
        {"controls", "[true,false,true,false]", "ERR trailing characters",
         "ERR invalid length 4, expected 3 elements in sequence"},
        {"controls", R"({"alerts_paused":null})", "ERR invalid type: null, expected a boolean"},
        {"live_refused", R"({"message":"m","code":3})", ok("live_refused", R"({"message":"m"})")},
        {"live_refused", "{}", "ERR missing field `message`"},
        {"live_refused", R"(["m"])",
         "ERR invalid type: sequence, expected struct variant ServerMessage::LiveRefused"},
        {"lives_joined", R"({"at":[1,-2]})", ok("lives_joined", R"({"at":[1,-2]})")},
        {"lives_joined", R"({"at":[1.5]})", "ERR invalid type: floating point `1.5`, expected i64"},
        {"lives_joined", R"({"at":null})", "ERR invalid type: null, expected a sequence"},
    });
}

// Announcements have a default for each field, so {} is a full record and a short array is filled
// up. The notices and keys after them each have a required string.
TEST(ServerMessage, AnnouncementsNoticesAndKeys) {
    // Four elements, [7,"update","T","B"], are enough: link and until become null and at becomes
    // 0. A default covers only an absent field, so a null title is still an error, as is a good of
    // 1 in a notice, although good may be left out.
    check_payloads({
        {"announcements", "[]", ok("announcements", "[]")},
        {"announcements", "null", "ERR invalid type: null, expected a sequence"},
        {"announcements", "[{}]",
         ok("announcements", R"([{"id":0,"kind":"info","title":"","body":"","link":null,"at":0,)"
                             R"("until":null}])")},
        {"announcements", R"([[7,"update","T","B"]])",
         ok("announcements", R"([{"id":7,"kind":"update","title":"T","body":"B","link":null,)"
                             R"("at":0,"until":null}])")},
        {"announcements", R"([[7,"update","T","B",null,0,null,1]])", "ERR trailing characters",
         "ERR invalid length 8, expected 7 elements in sequence"},
        {"announcements", R"([{"kind":"Maintenance"}])",
         "ERR unknown variant `Maintenance`, expected one of `info`, `update`, `maintenance`"},
        {"announcements", R"([{"id":-1}])", "ERR invalid value: integer `-1`, expected u64"},
        {"announcements", R"([{"at":9223372036854775808}])",
         "ERR invalid value: integer `9223372036854775808`, expected i64"},
        {"announcements", R"([{"title":null}])", "ERR invalid type: null, expected a string"},
        {"notice", R"({"message":"m"})", ok("notice", R"({"message":"m","good":false})")},
        {"notice", R"({"message":"m","good":1})",
         "ERR invalid type: integer `1`, expected a boolean"},
        {"notice", R"({"good":true})", "ERR missing field `message`"},
        {"overlay_key", R"({"key":""})", ok("overlay_key", R"({"key":""})")},
        {"overlay_key", R"([""])",
         "ERR invalid type: sequence, expected struct variant ServerMessage::OverlayKey"},
        {"error", R"({"message":"m","extra":1})", ok("error", R"({"message":"m"})")},
        {"coach_key", R"({})", "ERR missing field `key`"},
        {"remote_key", R"({"key":"r"})", ok("remote_key", R"({"key":"r"})")},
    });
}

TEST(ServerMessage, AnnouncementLabelsAndLinks) {
    // The labels are the texts shown to people and differ from the lower-case names used in the
    // messages, such as info and update.
    EXPECT_EQ(label(AnnouncementKind::Info), "Info");
    EXPECT_EQ(label(AnnouncementKind::Update), "Nouveautés");
    EXPECT_EQ(label(AnnouncementKind::Maintenance), "Maintenance");
    const std::pair<std::string, bool> links[] = {
        {"https://", false},
        {"https://a", true},
        {"http://a", false},
        {"https://a b", false},
        {"https://a\xC2\xA0"
         "b",
         false},
        {"https://" + std::string(492, 'a'), true},
        {"https://" + std::string(493, 'a'), false},
        {"https://" + std::string(246, 'a') + std::string(246, 'e') /* bytes */, true},
        {"https://" +
             [] {
                 // Builds 492 copies of a two-byte UTF-8 letter. The link is then 992 bytes long
                 // but still 500 characters, and since it must be valid, the limit counts
                 // characters and not bytes.
                 std::string s;
                 for (int i = 0; i < 492; ++i) s += "\xC3\xA9";
                 return s;
             }(),
         true},
    };
    for (const auto& [link, valid] : links) {
        // Traces the size in bytes, which tells the long rows apart without printing hundreds of
        // letters.
        SCOPED_TRACE(link.size());
        EXPECT_EQ(link_is_valid(link), valid);
    }
}

TEST(ServerMessage, StatisticsAndCoachAnswers) {
    // The expected form of one donor. The array [[1,"h","n",null],5,2,-3,1] must give the same
    // text, with the person itself nested as an array.
    const std::string donor =
        R"({"person":{"user_id":1,"handle":"h","nickname":"n","avatar":null},)"
        R"("coins":5,"lives":2,"last_seen":-3,"lives_missed":1})";
    // Days is written before donors whichever came first. 4294967296 is one above the largest u32,
    // and 30.0 is refused although it is a whole number. In live_detail the unknown live_id is
    // dropped and an absent detail becomes null, but a detail of {} counts as present and must
    // have its fields.
    check_payloads({
        {"absent_donors", R"({"donors":[],"days":30})",
         ok("absent_donors", R"({"days":30,"donors":[]})")},
        {"absent_donors", R"({"days":30,"donors":[)" + donor + R"(,[[1,"h","n",null],5,2,-3,1]]})",
         ok("absent_donors", R"({"days":30,"donors":[)" + donor + "," + donor + "]}")},
        {"absent_donors", R"({"days":30,"donors":null})",
         "ERR invalid type: null, expected a sequence"},
        {"absent_donors", "{}", "ERR missing field `days`"},
        {"absent_donors", R"({"days":30})", "ERR missing field `donors`"},
        {"absent_donors", R"({"days":4294967296,"donors":[]})",
         "ERR invalid value: integer `4294967296`, expected u32"},
        {"absent_donors", R"({"days":30.0,"donors":[]})",
         "ERR invalid type: floating point `30.0`, expected u32"},
        {"absent_donors", R"({"days":1,"donors":[[[1,"h","n",null],5,2,-3]]})",
         "ERR invalid length 4, expected struct AbsentDonor with 5 elements"},
        {"absent_donors", R"([30,[]])",
         "ERR invalid type: sequence, expected struct variant ServerMessage::AbsentDonors"},
        {"live_detail", R"({"request":4,"live_id":9})",
         ok("live_detail", R"({"request":4,"detail":null})")},
        {"live_detail", R"({"request":4,"detail":null})",
         ok("live_detail", R"({"request":4,"detail":null})")},
        {"live_detail", R"({"request":4,"detail":{}})", "ERR missing field `live`"},
        {"live_detail", R"({"request":4,"request":4})", "ERR duplicate field `request`"},
        {"coach_simulation", R"({"live_id":18446744073709551615})",
         ok("coach_simulation", R"({"live_id":18446744073709551615,"simulation":null})")},
        {"coach_simulation", R"({"live_id":-1})", "ERR invalid value: integer `-1`, expected u64"},
        {"coach_simulation", R"({"simulation":null})", "ERR missing field `live_id`"},
    });
}

// The rule in viewers_forgotten carries its own "type" and its own fields, one of which is also
// called count, so the rows have to tell the inner count from the outer one.
TEST(ServerMessage, ViewerAndCardAnswers) {
    const std::string forgotten =
        R"({"rule":{"type":"absent_for","days":30},"count":12,"done":true})";
    // With {"rule":["fewest",3]} the rule is complete and the outer count is the one reported.
    // With {"rule":{"type":"fewest"},"count":1,"done":true} the outer one is there, so the same
    // error comes from the rule. A rule type of 1 means fewest when "data" comes first, counting
    // from zero, and is refused otherwise. An empty gift in last_person is filled with zeros and
    // empty strings down to its donor, unlike a null gift.
    check_payloads({
        {"viewers_forgotten", forgotten, ok("viewers_forgotten", forgotten)},
        {"viewers_forgotten", R"({"done":true,"count":12,"rule":{"days":30,"type":"absent_for"}})",
         ok("viewers_forgotten", forgotten)},
        {"viewers_forgotten", "{}", "ERR missing field `rule`"},
        {"viewers_forgotten", R"({"rule":["fewest",3]})", "ERR missing field `count`"},
        {"viewers_forgotten", R"({"rule":["fewest",3],"count":1})", "ERR missing field `done`"},
        {"viewers_forgotten", R"({"rule":["fewest",3],"count":12.0,"done":true})",
         "ERR invalid type: floating point `12.0`, expected u32"},
        {"viewers_forgotten", R"({"rule":["fewest",3],"count":1,"done":"true"})",
         "ERR invalid type: string \"true\", expected a boolean"},
        {"viewers_forgotten", R"({"rule":{"type":"fewest"},"count":1,"done":true})",
         "ERR missing field `count`"},
        {"viewers_forgotten", R"({"rule":{"type":"oldest","days":3},"count":1,"done":true})",
         "ERR unknown variant `oldest`, expected `absent_for` or `fewest`"},
        {"viewers_forgotten", R"({"rule":{"days":3},"count":1,"done":true})",
         "ERR missing field `type`"},
        {"viewers_forgotten", R"({"rule":{"type":1,"count":5},"count":5,"done":true})",
         "ERR invalid type: integer `1`, expected variant identifier",
         ok("viewers_forgotten", R"({"rule":{"type":"fewest","count":5},"count":5,"done":true})")},
        {"viewers_forgotten", R"([{"type":"fewest","count":5},5,true])",
         "ERR invalid type: sequence, expected struct variant ServerMessage::ViewersForgotten"},
        {"last_person", R"({"person":"super_fan"})",
         ok("last_person", R"({"person":"super_fan","gift":null})")},
        {"last_person", R"({"person":"super_fan","gift":null,"extra":[1,2]})",
         ok("last_person", R"({"person":"super_fan","gift":null})")},
        {"last_person", R"({"person":{"like":null}})",
         ok("last_person", R"({"person":"like","gift":null})")},
        {"last_person", R"({"person":{"like":{}}})", "ERR invalid type: map, expected unit",
         ok("last_person", R"({"person":"like","gift":null})")},
        {"last_person", R"({"person":"Share"})",
         "ERR unknown variant `Share`, expected one of `share`, `like`, `comment`, `super_fan`"},
        {"last_person", R"({"gift":null})", "ERR missing field `person`"},
        {"last_person", R"({"person":"like","gift":null,"gift":null})",
         "ERR duplicate field `gift`"},
        {"last_person", R"({"person":"comment","gift":{}})",
         ok("last_person", R"({"person":"comment","gift":{"gift_id":0,"name":"","coins":0,)"
                           R"("count":0,"donor":{"user_id":0,"handle":"","nickname":"",)"
                           R"("avatar":null,"coins":0}}})")},
    });
}

// A snapshot with its eight required keys and `extra` keys.
std::string snapshot(std::string_view extra = "") {
    // The text of extra is placed straight after the last required entry, so it must begin with a
    // comma unless it is empty.
    return R"({"account":{"user_id":1,"username":"u","nickname":"n"},"profiles":[],)"
           R"("active_profile":0,"overlay_base_url":"https://o","overlay_key":"k",)"
           R"("like_counter":{},"likes":{},"actions":[])" +
           std::string(extra) + "}";
}

// The snapshot with one of its required entries replaced.
std::string with_key(std::string_view entry, std::string_view replacement) {
    // The entry must match the text of snapshot() letter for letter. If it were not found, find
    // would give npos and replace would throw std::out_of_range.
    std::string s = snapshot();
    return s.replace(s.find(entry), entry.size(), replacement);
}

// Reads the same text by both routes, straight from the text and from a parsed tree, and requires
// the same result, so each test that calls it checks the two readers at once.
Welcome read_welcome(std::string_view text) {
    auto w = Welcome_from_json(text);
    EXPECT_TRUE(w) << (w ? "" : w.error().message);
    auto b = Welcome_from_content(json::parse(text).value());
    EXPECT_TRUE(b);
    // EXPECT does not stop the function, so both results are tested again before they are
    // dereferenced.
    if (w && b) {
        EXPECT_EQ(json::to_json(*w), json::to_json(*b));
    }
    // After a failure a default Welcome is returned, which lets the calling test go on and report
    // its own expectations.
    return w ? std::move(*w) : Welcome{};
}

// Fields absent from the snapshot take presets that belong to Welcome, and these can differ from
// the defaults of the record's own type: several cards share a type but have their own title and
// colour here.
TEST(Welcome, AbsentFieldsTakeTheirPresets) {
    Welcome w = read_welcome(snapshot());
    EXPECT_EQ(w.email, "");
    EXPECT_EQ(w.usage_consent, std::nullopt);
    EXPECT_EQ(w.like_counter, LikeCounterSettings{});
    EXPECT_EQ(w.top_donors.title, "Top donateurs");
    EXPECT_EQ(w.top_likers.title, "Top likers");
    EXPECT_EQ(w.top_likers.accent_color, "#FF3B6B");
    EXPECT_EQ(w.best_gift_settings.title, "Meilleur cadeau");
    EXPECT_EQ(w.best_combo_settings.title, "Meilleur combo");
    EXPECT_EQ(w.best_combo_settings.empty_text, "Qui fera le plus long combo ?");
    EXPECT_EQ(w.last_gift_settings.title, "Dernier cadeau");
    EXPECT_EQ(w.last_gift_settings.accent_color, "#FF3B6B");
    EXPECT_EQ(w.last_follower_settings.title, "Dernier follower");
    EXPECT_EQ(w.last_follower_settings.accent_color, "#2DD4BF");
    EXPECT_FALSE(w.last_follower_settings.show_price);
    // The order is that of the array positions: share, like, comment, super fan. The text and
    // colour tests below depend on it, as does index 2 for the comment card.
    const std::array<std::pair<std::string_view, std::string_view>, 4> people = {{
        {"Dernier partage", "#34D399"},
        {"Dernier like", "#FF4D8D"},
        {"Dernier commentaire", "#60A5FA"},
        {"Dernier super fan", "#A78BFA"},
    }};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(w.last_people_settings[i].title, people[i].first);
        EXPECT_EQ(w.last_people_settings[i].accent_color, people[i].second);
        EXPECT_FALSE(w.last_people_settings[i].show_price);
        EXPECT_EQ(w.last_people[i], std::nullopt);
    }
    EXPECT_EQ(w.last_people_settings[2].empty_text, "Écris dans le chat pour apparaître ici");
    EXPECT_TRUE(w.autoclick.enabled);
    EXPECT_EQ(w.autoclick.pause_minutes, 5u);
    EXPECT_TRUE(w.coach.open_with_live);
    EXPECT_EQ(w.coach.sensitivity, Sensitivity::Balanced);
    EXPECT_EQ(w.coach_view, CoachView{});
    // Index 0 means that the pace holds the first alternative of its variant.
    EXPECT_EQ(w.coach_view.pace.value.index(), 0u);
    EXPECT_TRUE(w.moderator_access.enabled);
    EXPECT_EQ(w.moderator_access.challenge_start, true);
    EXPECT_EQ(w.moderator_access.poll_setup, true);
    // An unset value here is a third state besides true and false, and differs from the two
    // settings above, which are preset to true.
    EXPECT_EQ(w.moderator_access.pauses, std::nullopt);
    EXPECT_EQ(w.moderator_access.actions, ActionAccess::All);
    EXPECT_EQ(w.controls, LiveControls{});
    EXPECT_FALSE(w.simulating);
    EXPECT_TRUE(w.overlay_views.empty());
    EXPECT_EQ(w.counter_value, 0);
    EXPECT_EQ(w.viewers_kept, 0u);
    EXPECT_EQ(w.metric_goals, MetricGoals{});
}

// The counterpart of the test above: once a record is present, even as {}, its gaps are filled
// from the defaults of its type and no longer from the presets of Welcome.
TEST(Welcome, PresentRecordsFillFromTheirOwnDefaults) {
    // Also shows that names must match exactly: Email does not set email, and active_profile_x is
    // ignored. The unknown key theme may even occur twice, while a repeated known key is an error.
    Welcome w = read_welcome(
        snapshot(R"(,"top_likers":{},"last_people_settings":[{},{},{},{}],"best_gift":{},)"
                 R"("last_people":[null,null,null,null],"usage_consent":null,"counter_value":-3,)"
                 R"("active_profile_x":1,"theme":1,"theme":2,"Email":"x")"));
    // An absent top_likers gives the title "Top likers", but an empty one gives "Top donateurs",
    // the default that its type shares with the donor card.
    EXPECT_EQ(w.top_likers.title, "Top donateurs");
    for (const auto& card : w.last_people_settings) EXPECT_EQ(card.title, "Meilleur cadeau");
    // An empty object is a gift with default values, not the absence of a gift.
    EXPECT_EQ(w.best_gift, BestGift{});
    EXPECT_EQ(w.counter_value, -3);
    EXPECT_EQ(w.email, "");
}

TEST(Welcome, Errors) {
    // The pairs own their strings because most inputs are built at run time. In the first row 13
    // is the length of the removed text, its comma included. The five-element last_people ends in
    // trailing characters, the three-element one in a length error. As an array, [] is reported as
    // length 2 because the first two fields, email and usage_consent, have presets and the account
    // in third place has none.
    const std::pair<std::string, std::string_view> rows[] = {
        {snapshot().replace(snapshot().find(R"(,"actions":[])"), 13, ""),
         "ERR missing field `actions`"},
        {R"({"profiles":[],"active_profile":0,"overlay_base_url":"","overlay_key":"",)"
         R"("like_counter":{},"likes":{}})",
         "ERR missing field `account`"},
        {snapshot(R"(,"usage_consent":1)"), "ERR invalid type: integer `1`, expected a boolean"},
        {snapshot(R"(,"email":null)"), "ERR invalid type: null, expected a string"},
        {snapshot(R"(,"email":"a","email":"a")"), "ERR duplicate field `email`"},
        {snapshot(R"(,"last_people":[null,null,null])"),
         "ERR invalid length 3, expected an array of length 4"},
        {snapshot(R"(,"last_people":[null,null,null,null,null])"), "ERR trailing characters"},
        {snapshot(R"(,"last_people":null)"),
         "ERR invalid type: null, expected an array of length 4"},
        {with_key(R"("active_profile":0)", R"("active_profile":-1)"),
         "ERR invalid value: integer `-1`, expected u64"},
        {with_key(R"("active_profile":0)", R"("active_profile":1.0)"),
         "ERR invalid type: floating point `1.0`, expected u64"},
        {with_key(R"("active_profile":0)", R"("active_profile":"7")"),
         "ERR invalid type: string \"7\", expected u64"},
        {snapshot(R"(,"viewers_kept":4294967296)"),
         "ERR invalid value: integer `4294967296`, expected u32"},
        {"null", "ERR invalid type: null, expected struct Welcome"},
        {R"("w")", "ERR invalid type: string \"w\", expected struct Welcome"},
        {"[]", "ERR invalid length 2, expected struct Welcome with 58 elements"},
        {R"(["",null,{"user_id":1,"username":"u","nickname":"n"},[],0])",
         "ERR invalid length 5, expected struct Welcome with 58 elements"},
    };
    for (const auto& [input, outcome] : rows) {
        SCOPED_TRACE(input);
        // These inputs are sent with "type" first, so the errors are those of reading directly
        // from the text.
        EXPECT_EQ(frame(message("welcome", input)), outcome);
    }
}

// In array form the last field without a preset is actions, the 42nd of 58. An array may end
// anywhere from there on, but not before.
TEST(Welcome, ArrayFormStopsAfterTheActions) {
    Welcome full = read_welcome(snapshot());
    // Writing a full snapshot and parsing it again gives the 58 values in the order of the fields,
    // which is the order the array form expects.
    auto tree = json::parse(json::to_json(full)).value();
    // Builds an array from the first n values. The lambda refers to tree, and n must not exceed
    // its 58 entries.
    auto values = [&](std::size_t n) {
        std::string out = "[";
        for (std::size_t i = 0; i < n; ++i)
            out += (i ? "," : "") + json::to_json(tree.as_object()[i].second);
        return out + "]";
    };
    // With 42 values the remaining 16 are filled from presets. The snapshot left those fields out
    // too, so the result must equal the full one.
    EXPECT_EQ(json::to_json(read_welcome(values(42))), json::to_json(full));
    EXPECT_EQ(json::to_json(read_welcome(values(58))), json::to_json(full));
    // One value fewer leaves out actions, and the error names the 41 elements found against the
    // full 58, not against the 42 that would be enough.
    EXPECT_EQ(frame(message("welcome", values(41))),
              "ERR invalid length 41, expected struct Welcome with 58 elements");
}

}  // namespace
