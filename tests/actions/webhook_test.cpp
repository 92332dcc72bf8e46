/*
 * Checks a webhook step from the trigger event to the bytes a receiver gets. An event and its
 * action become an ordered list of fields, which serves twice: encoded as the form body, and as
 * the values for placeholders in the address. The rendered address is then made sendable by
 * escaping what a URL does not allow. The first tests call these functions directly; the later
 * ones run whole steps through the engine against a local HTTP server and compare requests, error
 * texts and connection counts.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <limits>
#include <string>

#include "rules/triggers.hpp"
#include "rules/webhook.hpp"
#include "support/actions_engine_support.hpp"
#include "support/http_fake.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

using L = LiveTrigger;

// An action without steps: the field functions are given its name and trigger, and nothing is run.
Action named(std::string name, TriggerKind kind = TriggerKind::Gift) {
    Action action;
    action.name = std::move(name);
    action.trigger.kind = kind;
    return action;
}

// The time is passed in as a fixed number of milliseconds and comes back as the timestamp field,
// so whole bodies can be compared as text.
std::string body_of(const Action& action, const LiveTrigger& event, std::string streamer = "") {
    return webhook_form_body(webhook_fields(streamer, action, event, 1700000000123));
}

}  // namespace

TEST(Webhook, PercentEncoding) {
    EXPECT_EQ(percent_encode_value("aZ09-_.~"), "aZ09-_.~");
    // A blank becomes %20 and not the plus sign that HTML forms use; a real plus is escaped as
    // %2B, so the two can't be confused.
    EXPECT_EQ(percent_encode_value("a b"), "a%20b");
    // Escaping works on UTF-8 bytes, so this one letter gives two escapes.
    EXPECT_EQ(percent_encode_value("é"), "%C3%A9");
    EXPECT_EQ(percent_encode_value("&=+/?"), "%26%3D%2B%2F%3F");
    EXPECT_EQ(percent_encode_value(""), "");
}

TEST(Webhook, SampleGiftBody) {
    const Action action = named("Pluie");
    const std::string body = body_of(action, sample_live_trigger(action.trigger), "moi");
    // The literals are joined in the middle of an escape: "%C3%" and "975" give %C3%975, the sign
    // × followed by the count 5. One diamond times five repeats makes coins=5, and value3 repeats
    // the gift id.
    EXPECT_EQ(body,
              "event=gift&action=Pluie&streamer=moi&content=L%C3%A9a%20Martin%20%3A%20Rose%20%C3%"
              "975&description=L%C3%A9a%20Martin%20%3A%20Rose%20%C3%975&timestamp=1700000000123&"
              "userId=7123456789012345678&username=lea.martin&nickname=L%C3%A9a%20Martin&avatar_"
              "url=https%3A%2F%2Fp16-sign.tiktokcdn.com%2Fexemple-photo.webp&value1=lea.martin&"
              "giftId=5655&giftName=Rose&diamondCount=1&repeatCount=5&repeatEnd=true&coins=5&"
              "value3=5655");
}

TEST(Webhook, FieldsByKind) {
    // Only the names are set, so the bodies below carry no userId and no avatar_url. They have no
    // streamer either, because body_of passes an empty one.
    TriggerUser plain;
    plain.handle = "bob";
    plain.nickname = "Bob";
    struct Case {
        const char* what;
        LiveTrigger event;
        std::string body;
    };
    const std::string common = "&action=A&content=";
    // The likes event keeps its event field but leaves it empty, and its 5 appears only in the
    // text. Goals send both the target and the value reached, such as goal=20 and shareCount=21. A
    // failed challenge shows its progress (1 / 2) only inside the text.
    const Case cases[] = {
        {"likes: null event, no count", L{L::Likes{plain, 5, 9}},
         "event=&action=A&content=Bob%20%3A%205%20likes&description=Bob%20%3A%205%20likes&"
         "timestamp=1700000000123&username=bob&nickname=Bob&value1=bob"},
        {"follow: no gift fields", L{L::Follow{plain}},
         "event=follow&action=A&content=Bob%20suit%20le%20live&description=Bob%20suit%20le%"
         "20live&timestamp=1700000000123&username=bob&nickname=Bob&value1=bob"},
        {"shares goal", L{L::MetricGoalReached{GoalMetric::Shares, 20, 21}},
         "event=share_goal_reached&action=A&content=objectif%20de%2020%20partages%20atteint&"
         "description=objectif%20de%2020%20partages%20atteint&timestamp=1700000000123&goal=20&"
         "shareCount=21"},
        {"goal", L{L::GoalReached{100, 101}},
         "event=goal_reached&action=A&content=objectif%20de%20100%20likes%20atteint&description="
         "objectif%20de%20100%20likes%20atteint&timestamp=1700000000123&goal=100&likeCount=101"},
        {"gift goal", L{L::GiftGoalReached{3, 4}},
         "event=gift_goal_reached&action=A&content=objectif%20de%203%20cadeaux%20atteint&"
         "description=objectif%20de%203%20cadeaux%20atteint&timestamp=1700000000123&goal=3&"
         "giftCount=4"},
        {"challenge: no progress sent", L{L::ChallengeFail{1, 2}},
         "event=challenge_fail&action=A&content=d%C3%A9fi%20rat%C3%A9%20%281%20%2F%202%29&"
         "description=d%C3%A9fi%20rat%C3%A9%20%281%20%2F%202%29&timestamp=1700000000123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(body_of(named("A"), c.event), c.body);
    }
}

TEST(Webhook, GiftNumbers) {
    TriggerUser user;
    // Captures the user by reference, so the avatar set near the end of the test is seen by later
    // calls.
    const auto fields = [&](std::int64_t diamonds, std::uint32_t total, bool streakable,
                            bool ended) {
        return webhook_fields(
            "", named("A"),
            L{L::Gift{GiftTrigger{user, 1, "G", diamonds, 1, total, streakable, ended}}}, 0);
    };
    // Returns "absent" for a field not in the list, which keeps it apart from a field that is
    // there with an empty value.
    const auto value = [](const std::vector<WebhookField>& list, std::string_view name) {
        for (const auto& f : list)
            if (f.name == name)
                return value_text(f.value);
        return std::string("absent");
    };
    auto running = fields(10, 3, true, false);
    EXPECT_EQ(value(running, "diamondCount"), "10");
    EXPECT_EQ(value(running, "repeatCount"), "3");
    // Coins are the diamonds of one gift times the running total: 10 × 3 = 30.
    EXPECT_EQ(value(running, "coins"), "30");
    EXPECT_EQ(value(running, "repeatEnd"), "false");
    EXPECT_EQ(value(running, "userId"), "absent");
    EXPECT_EQ(value(running, "avatar_url"), "absent");
    // A gift that can't form a streak counts as finished even with its ended flag false; the
    // streakable one above with the same flag gives "false".
    EXPECT_EQ(value(fields(1, 1, false, false), "repeatEnd"), "true");
    // Half the maximum times three does not fit in 64 bits. The product is expected to stop at the
    // largest value, and for the negative amount below at the smallest, instead of wrapping round.
    const auto big = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_EQ(value(fields(big, 3, false, false), "coins"),
              std::to_string(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(value(fields(-big, 3, false, false), "coins"),
              std::to_string(std::numeric_limits<std::int64_t>::min()));
    // An avatar that is set but empty still sends its field, unlike the unset one above.
    user.avatar = "";
    EXPECT_EQ(value(fields(1, 1, false, false), "avatar_url"), "");
}

TEST(Webhook, CommentsAndParameters) {
    Action vote = named("Vote", TriggerKind::Comment);
    vote.trigger.comment = TextMatch::StartsWith;
    // The trigger text has blanks around it and capitals, yet it must match "!vote" in the comment
    // and leave only "3" as the parameter.
    vote.trigger.text = " !VOTE ";
    const TriggerUser user = sample_viewer();
    const auto fields = webhook_fields("", vote, L{L::Comment{user, "  !vote 3 "}}, 0);
    std::vector<std::pair<std::string, std::string>> tail;
    // The fields special to a comment come last, so the list is read from its end, whatever number
    // of user fields stands before them.
    for (std::size_t i = fields.size() - 3; i < fields.size(); ++i)
        tail.emplace_back(fields[i].name, value_text(fields[i].value));
    EXPECT_EQ(tail, (std::vector<std::pair<std::string, std::string>>{
                        {"comment", "  !vote 3 "}, {"commandParams", "3"}, {"value2", "3"}}));
    // With no streamer the list begins event, action, content; a streamer name would move content
    // to index 3.
    EXPECT_EQ(value_text(fields[2].value), "  !vote 3 ");  // content, blanks kept
    struct Case {
        TextMatch mode;
        std::string text, comment, params;
    };
    // StartsWith cuts the text off without asking for a word boundary, so "!voter 3" leaves "r 3".
    // A comment that doesn't begin with the text, like "!vo", comes back whole, as do those under
    // the other modes, with outer blanks trimmed. Letter case is ignored for accented letters too.
    const Case cases[] = {
        {TextMatch::StartsWith, "!VOTE", "!vote 3", "3"},
        {TextMatch::StartsWith, "!vote", "!voter 3", "r 3"},
        {TextMatch::StartsWith, "!vote", "!vo", "!vo"},
        {TextMatch::StartsWith, "", " Hello there ", "Hello there"},
        {TextMatch::StartsWith, "ÉTÉ", "été chaud", "chaud"},
        {TextMatch::Contains, "!vote", "!vote 3", "!vote 3"},
        {TextMatch::Any, "x", " Hello there ", "Hello there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        Trigger t = vote.trigger;
        t.comment = c.mode;
        t.text = c.text;
        EXPECT_EQ(command_params(t, c.comment), c.params);
    }
    // This trigger is not set to the Comment kind, so its mode and text are not applied and the
    // comment comes back whole.
    Trigger gift_trigger;
    gift_trigger.comment = TextMatch::StartsWith;
    gift_trigger.text = "!vote";
    EXPECT_EQ(command_params(gift_trigger, "!vote 3"), "!vote 3");
}

TEST(Webhook, UrlTemplates) {
    TriggerUser user;
    user.handle = "lea";
    user.nickname = "é b";
    const auto follow = webhook_fields("", named("A"), L{L::Follow{user}}, 0);
    const auto gift = webhook_fields(
        "", named("A"), L{L::Gift{GiftTrigger{user, 9, "Rose", 1, 1, 1, false, false}}}, 0);
    // Likes have an event field with an empty value. Its placeholder is therefore replaced by
    // nothing, while a field the event doesn't have leaves the placeholder standing.
    const auto likes = webhook_fields("", named("A"), L{L::Likes{user, 1, 1}}, 0);
    struct Case {
        std::string url;
        const std::vector<WebhookField>* fields;
        std::string address;
    };
    // Names match in any letter case, but blanks inside the braces, an unknown name or an unclosed
    // brace leave the text as written. {{event}} loses only the inner pair and gives {gift}.
    // Inserted values are percent-encoded; the address around them, as in "é x", is not touched at
    // this stage.
    const Case cases[] = {
        {"https://h/x?n={nickname}", &follow, "https://h/x?n=%C3%A9%20b"},
        {"https://h/x?n={NickName}", &follow, "https://h/x?n=%C3%A9%20b"},
        {"https://h/x?n={ nickname }", &follow, "https://h/x?n={ nickname }"},
        {"https://h/x?a={points}&b={event}", &gift, "https://h/x?a={points}&b=gift"},
        {"https://h/x?a={event", &gift, "https://h/x?a={event"},
        {"https://h/x?g={giftId}", &follow, "https://h/x?g={giftId}"},
        {"https://h/x?g={giftId}", &gift, "https://h/x?g=9"},
        {"https://h/{{event}}", &gift, "https://h/{gift}"},
        {"https://h/x?e={event}&u={username}", &likes, "https://h/x?e=&u=lea"},
        {"https://h/é x", &gift, "https://h/é x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(render_webhook_url(c.url, *c.fields), c.address);
    }
    // An empty field list gives an empty body, with no stray separator.
    EXPECT_EQ(webhook_form_body({}), "");
}

// The step through the engine's HTTP client to a receiver on this machine: what arrives, and
// what the run reports for each kind of answer.
TEST(Webhook, StepRequestsAndOutcomes) {
    // Paths are registered as the receiver sees them, already encoded and with their query; the
    // step gets 404 for a path not registered here.
    FakeHttpServer receiver;
    receiver.set("/ok?n=Zo%C3%A9%20B&e=follow&x=%7Bpoints%7D", {200, "merci"});
    receiver.set("/vide", {204, ""});
    receiver.set("/panne", {500, "panne"});
    receiver.set("/grand", {200, std::string(4 << 20, 'x')});
    namespace ip = asio::ip;
    asio::io_context io;
    // Takes connections and never answers them.
    ip::tcp::acceptor silent(io, {ip::make_address("127.0.0.1"), 0});
    // Port 0 let the system choose, so the real port is read back. The io_context is never run:
    // the system completes connections from the listen queue, and no answer ever follows.
    const std::string silent_base =
        "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
    // Binding gets a free port, and the acceptor closes as the lambda returns. Nothing listens
    // there afterwards, so a connection is refused.
    const std::string refused_base = [&io] {
        ip::tcp::acceptor closed(io, {ip::make_address("127.0.0.1"), 0});
        return "http://127.0.0.1:" + std::to_string(closed.local_endpoint().port());
    }();

    EngineHarness::Options options;
    options.http_limit = std::chrono::milliseconds(3000);  // room for a busy machine
    EngineHarness h(options);
    h.engine->set_streamer_name("moi");
    // Action, event and streamer are the same in each case of the table, so one body serves for
    // all requests that arrive; only the address changes.
    const std::string body =
        "event=follow&action=Alerte&streamer=moi&content=Zo%C3%A9%20B%20suit%20le%20live&"
        "description=Zo%C3%A9%20B%20suit%20le%20live&timestamp=1700000000000&username=zoe&"
        "nickname=Zo%C3%A9%20B&value1=zoe";
    struct Case {
        std::string url;
        std::optional<std::string> outcome;
        std::optional<std::string> target;  // as the receiver saw it
    };
    // Blanks around the address are trimmed, and the unknown {points} reaches the receiver with
    // its braces escaped. An empty 204 and an answer of 4 MiB both count as success. The last four
    // cases send no request that the receiver could record, so they have no target.
    const Case cases[] = {
        {"  " + receiver.base() + "/ok?n={NickName}&e={event}&x={points} ", std::nullopt,
         "/ok?n=Zo%C3%A9%20B&e=follow&x=%7Bpoints%7D"},
        {receiver.base() + "/vide", std::nullopt, "/vide"},
        {receiver.base() + "/grand", std::nullopt, "/grand"},
        {receiver.base() + "/absent", "Le webhook a répondu avec l'erreur 404.", "/absent"},
        {receiver.base() + "/panne", "Le webhook a répondu avec l'erreur 500.", "/panne"},
        {silent_base + "/lent", "Le webhook n'a pas répondu à temps.", std::nullopt},
        {refused_base + "/x?u={username}",
         "Le webhook est injoignable : error sending request for url (" + refused_base +
             "/x?u=zoe): Couldn't connect to server",
         std::nullopt},
        {"http://{nickname}/",
         "Le webhook est injoignable : error sending request for url (http://Zo%C3%A9%20B/): URL "
         "using bad/illegal format or missing URL",
         std::nullopt},
        {"ftp://h/x", "L'adresse du webhook doit commencer par http:// ou https://", std::nullopt},
    };
    Action action = make_action("a", {});
    action.name = "Alerte";
    const LiveTrigger event{LiveTrigger::Follow{TriggerUser{"Zoé B", "zoe", 0, std::nullopt, {}}}};
    // Awaited, and as a live event starts it: its last step's request then ends the run.
    for (const bool awaited : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url + (awaited ? " (awaited)" : " (started)"));
            // The receiver keeps its requests across all cases, so each one is judged by how much
            // the list grew.
            const auto before = receiver.seen().size();
            action.steps = {Step{Step::Webhook{c.url}}};
            EXPECT_EQ(awaited ? h.run(action, event) : h.start(action, event), c.outcome);
            const auto seen = receiver.seen();
            // Also checks the cases without a target: the list must not have grown, so nothing
            // went to the receiver by mistake.
            ASSERT_EQ(seen.size(), before + (c.target ? 1 : 0));
            if (!c.target)
                continue;
            const auto& request = seen.back();
            EXPECT_EQ(request.target, *c.target);
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.body, body);
            // Gathers the headers by name for the lookups below; if a name came twice, the last
            // value would win.
            std::map<std::string, std::string> headers;
            for (const auto& [name, value] : request.headers) headers[name] = value;
            EXPECT_EQ(headers["Content-Type"], "application/x-www-form-urlencoded");
            // libcurl adds Accept by default, and Expect for large bodies, so their absence means
            // they were turned off.
            EXPECT_FALSE(headers.contains("Expect"));
            EXPECT_FALSE(headers.contains("User-Agent"));
            EXPECT_FALSE(headers.contains("Accept"));
        }

    // Started, the run is listed as running until its request ends.
    action.steps = {Step{Step::Webhook{silent_base + "/lent"}}};
    // Read before the run starts: afterwards the run might already be in the history, and the wait
    // would be for one entry too many.
    const auto ended = h.engine->build_actions_status().history.size() + 1;
    h.engine->start_run(EngineRun{std::make_shared<const Action>(action), event});
    // The silent receiver keeps the run going until the HTTP limit, which leaves about three
    // seconds to see it listed.
    EXPECT_TRUE(h.wait_status([](const ActionsStatus& s) {
        return s.running.size() == 1 && s.running[0].name == "Alerte";
    }));
    const auto status = h.wait_history(ended);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->running.empty());
    EXPECT_EQ(status->history.front().error, "Le webhook n'a pas répondu à temps.");

    // A body far past the size where libcurl would ask for "100 Continue" goes at once.
    const std::string long_comment(2 << 20, 'a');
    action.steps = {Step{Step::Webhook{receiver.base() + "/ok?n={NickName}&e={event}&x={points}"}}};
    // The 404 is expected: the registered path has e=follow, but this event renders e=comment. The
    // request still arrives, and its body and headers are what count here.
    EXPECT_EQ(h.run(action, LiveTrigger{LiveTrigger::Comment{
                                TriggerUser{"Zoé B", "zoe", 0, std::nullopt, {}}, long_comment}}),
              "Le webhook a répondu avec l'erreur 404.");
    const auto seen = receiver.seen();
    ASSERT_FALSE(seen.empty());
    // The comment stands in content, description, comment, commandParams and value2. Five copies
    // of 2 MiB make the body larger than four times the comment.
    EXPECT_GT(seen.back().body.size(), 4 * long_comment.size());
    for (const auto& [name, value] : seen.back().headers) EXPECT_NE(name, "Expect");
}

// Most servers answer a webhook with a few words: their connection serves the next requests,
// where a storm would otherwise open one per event and run out of ports.
TEST(Webhook, AServersKeptConnectionServesTheNextRequests) {
    FakeHttpServer receiver;
    receiver.set("/ok", {200, "merci"});
    receiver.set("/panne", {500, "panne"});
    receiver.set_keep_alive(true);
    EngineHarness h;
    Action action = make_action("a", {});
    const LiveTrigger event{LiveTrigger::Follow{TriggerUser{"Zoé B", "zoe", 0, std::nullopt, {}}}};
    // Each round sends four requests, a success and an error in both ways of running, so 24 in
    // all.
    constexpr int rounds = 6;
    for (int i = 0; i < rounds; ++i)
        for (const bool awaited : {true, false}) {
            action.steps = {Step{Step::Webhook{receiver.base() + "/ok"}}};
            EXPECT_EQ(awaited ? h.run(action, event) : h.start(action, event), std::nullopt);
            // The error answer is part of the loop because its connection has to be reused as
            // well, not only that of a success.
            action.steps = {Step{Step::Webhook{receiver.base() + "/panne"}}};
            EXPECT_EQ(awaited ? h.run(action, event) : h.start(action, event),
                      "Le webhook a répondu avec l'erreur 500.");
        }
    // One connection for each of the transfer threads the requests take in turn, at most.
    EXPECT_LE(receiver.accepted(), 4u);
}

TEST(Webhook, SendableAddresses) {
    struct Case {
        std::string address, sent;
    };
    // An escape with two hex digits stays as it is, while a stray percent sign becomes %25: %zz
    // gives %25zz. Host, user and password are left untouched, blanks and accents included;
    // escaping begins at the first slash or question mark after them.
    const Case cases[] = {
        {"https://h/x?n={ nickname }", "https://h/x?n=%7B%20nickname%20%7D"},
        {"https://h/été", "https://h/%C3%A9t%C3%A9"},
        {"https://h/x?a=%41%2f&b=%zz&c=%4", "https://h/x?a=%41%2f&b=%25zz&c=%254"},
        {"https://h/\"<>\\^`|\t\x7f", "https://h/%22%3C%3E%5C%5E%60%7C%09%7F"},
        {"https://h/a;b=c,d!$&'()*+@:~-._[]#f", "https://h/a;b=c,d!$&'()*+@:~-._[]#f"},
        {"https://bücher.example/x y", "https://bücher.example/x%20y"},
        {"https://user:p w@h:8080?q=a b", "https://user:p w@h:8080?q=a%20b"},
        {"https://h", "https://h"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(sendable_url(c.address), c.sent);
    }
}

// What a rendered address becomes on the wire: what a URL does not allow goes percent-encoded
// (non-ASCII as its UTF-8 bytes), where libcurl refused it before.
TEST(Webhook, AddressesArriveEncoded) {
    FakeHttpServer receiver;
    EngineHarness h;
    struct Case {
        std::string template_path, target;
    };
    // Rendering comes first and escaping second. Values already escaped, such as %C3%A9 for the
    // nickname, are not escaped again, and "{ userId }" is no placeholder, so its braces and
    // blanks are. The fragment #fin stays with the client and is not in the request.
    const Case cases[] = {
        {"/a?id={ userId }&u={username}", "/a?id=%7B%20userId%20%7D&u=zoe"},
        {"/été x?n={nickname}", "/%C3%A9t%C3%A9%20x?n=Zo%C3%A9%20B"},
        {"/a?x=%41%2F&y=%zz|\"", "/a?x=%41%2F&y=%25zz%7C%22"},
        {"/a;b=c,d!$'()*+@:~[]#fin", "/a;b=c,d!$'()*+@:~[]"},
    };
    Action action = make_action("a", {});
    const LiveTrigger event{LiveTrigger::Follow{TriggerUser{"Zoé B", "zoe", 0, std::nullopt, {}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.template_path);
        action.steps = {Step{Step::Webhook{receiver.base() + c.template_path}}};
        // No path is registered, so 404 is the normal outcome here; it proves that the request got
        // through to the receiver.
        EXPECT_EQ(h.run(action, event), "Le webhook a répondu avec l'erreur 404.");
        const auto seen = receiver.seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().target, c.target);
    }
}
