/*
 * Exercises the command layer through a headless shell: a command name is looked up in a table,
 * its arguments are decoded from JSON or raw bytes, its body runs, and one answer comes back as
 * JSON text. Tests that call a command by name first give the shell a table, either the small one
 * defined here or the program's own, then start the host, then call and wait. Tests of argument
 * readers, records, tasks and events skip the table and the start, and use an Invocation or the
 * shell directly. A test that needs a shell builds its own with its own temporary directory, so no
 * state passes between tests.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "shell/builtins.hpp"
#include "shell/command_table.hpp"
#include "shell/headless_host.hpp"
#include "support/support.hpp"
#include "text.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

// A record type that nothing registers.
struct Unregistered {};

// Builds an Invocation by hand, so argument readers can be tried without a table or a dispatch.
// The fixed name `some_command` is what the expected error texts below repeat, and the default
// Reply is never used to check an answer.
Invocation invocation(Shell& shell, json::BufferedValue args) {
    return Invocation(shell, CommandCall{"main", "", "some_command", std::move(args), Reply()});
}

// Arguments of the test commands: one required, one optional.
struct CountArgs {
    // Not optional, so a call without it fails before the body runs. The record's unsigned type
    // also sets the accepted range: -1 is an error, not a wrapped value.
    std::uint32_t count = 0;
    // An absent key and an explicit null both leave this empty.
    std::optional<std::string> note;
};
BRIVOL_RECORD(CountArgs, Strict, count, note)
BRIVOL_COMPILE(CountArgs)

Result<std::vector<std::string>> repeat(Invocation&, const CountArgs& args) {
    // Builds `count` copies of one text. Count 2 with note "é" gives ["é","é"], count 1 without a
    // note gives ["-"], and count 0 gives an empty list rather than an error.
    return std::vector<std::string>(args.count, args.note.value_or("-"));
}

// Takes no argument record and returns no value. Its success is answered as the JSON text null.
Result<void> nothing(Invocation&) {
    return {};
}

// Fails in two ways, a returned Error for count 0 and a thrown exception for anything else,
// because the caller must see the same kind of failed answer for both, holding the message as a
// JSON string.
Result<std::string> refuse(Invocation&, const CountArgs& args) {
    if (args.count == 0)
        return Error{"Aucun élément"};
    throw std::runtime_error("trop d'éléments");
}

// Both parameters are taken by value: the coroutine suspends, and its frame must own what it still
// uses when it resumes. The lambda may then hold `invocation` by reference, since the frame stays
// alive while the await is pending.
asio::awaitable<Result<std::uint32_t>> count_later(Invocation invocation, CountArgs args) {
    auto asking = invocation.shell().on_main(
        [&invocation] { return invocation.shell().host().on_main_thread(); });
    const bool on_main = co_await std::move(asking);  // g++ 12 rule 1
    // The thread check is folded into the number. Count 41 gives 42 when the lambda ran on the
    // main thread, and 0 if it ran elsewhere, so the expected 42 proves both the decoding and the
    // thread.
    co_return on_main ? args.count + 1 : 0;
}

// Entries are deliberately varied in shape: a plain value, no value, failures, a coroutine and a
// shell-owned command, under names from one character to over fifty. They are not listed in name
// order, so a lookup that finds them all can't rely on the order written here.
constexpr auto test_commands = make_command_table({
    command<&repeat>("a_command_name_much_longer_than_twenty_one_characters"),
    command<&nothing>("z"),
    command<&refuse>("refuse"),
    command<&count_later>("count_later"),
    shell_command<&event_listen>("plugin:event|listen"),
});

}  // namespace

// Checks the program's real table in two directions: each entry obeys the table's rules, and the
// set of entries is exactly the list written below.
TEST(Commands, TableIsWellFormed) {
    const auto table = command_table();
    for (const auto& entry : table) {
        SCOPED_TRACE(entry.name);
        EXPECT_NE(entry.run, nullptr);
        // The `plugin:` prefix and shell ownership must go together. A program command with that
        // prefix fails here, and so does a shell command without it.
        EXPECT_EQ(entry.name.starts_with("plugin:"), entry.owner == CommandOwner::Shell);
        // Compares addresses, not names. Two entries with the same name would both be looked up,
        // but only one address can come back, so the other entry would fail.
        EXPECT_EQ(find_command(table, entry.name), &entry);
    }
    // Equal neighbours would pass this sorted check; duplicates are caught by the address
    // comparison above.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    struct Case {
        std::string_view name;
        bool async;
        CommandOwner owner;
    };
    // Adding, removing or renaming a command, or changing whether it is async or who owns it,
    // means changing this list too.
    const Case registered[] = {
        {"coach_window_open", true, CommandOwner::Program},
        {"coach_window_close", false, CommandOwner::Program},
        {"coach_window_opacity", false, CommandOwner::Program},
        {"coach_window_is_open", false, CommandOwner::Program},
        {"account_export", true, CommandOwner::Program},
        {"account_files_export", true, CommandOwner::Program},
        {"asset_upload", true, CommandOwner::Program},
        {"export_file", true, CommandOwner::Program},
        {"fetch_image", true, CommandOwner::Program},
        {"minecraft_install_mod", false, CommandOwner::Program},
        {"minecraft_open_mods", false, CommandOwner::Program},
        {"minecraft_save_mod", true, CommandOwner::Program},
        {"minecraft_setup", false, CommandOwner::Program},
        {"minecraft_status", false, CommandOwner::Program},
        {"minecraft_test", true, CommandOwner::Program},
        {"update_check", true, CommandOwner::Program},
        {"update_install", true, CommandOwner::Program},
        {"tts_clear", false, CommandOwner::Program},
        {"tts_save", false, CommandOwner::Program},
        {"tts_settings", false, CommandOwner::Program},
        {"tts_skip", false, CommandOwner::Program},
        {"tts_status", false, CommandOwner::Program},
        {"tts_catalog", false, CommandOwner::Program},
        {"tts_uninstall", false, CommandOwner::Program},
        {"tts_try", true, CommandOwner::Program},
        {"tts_preview", true, CommandOwner::Program},
        {"tts_install", true, CommandOwner::Program},
        {"actions_status", false, CommandOwner::Program},
        {"actions_clear_queue", false, CommandOwner::Program},
        {"actions_test", true, CommandOwner::Program},
        {"live_check_now", false, CommandOwner::Program},
        {"live_watch", false, CommandOwner::Program},
        {"server_connected", false, CommandOwner::Program},
        {"server_send", false, CommandOwner::Program},
        {"tiktok_link", false, CommandOwner::Program},
        {"tiktok_login", true, CommandOwner::Program},
        {"tiktok_unlink", false, CommandOwner::Program},
        {"sounds_list", false, CommandOwner::Program},
        {"sounds_delete", false, CommandOwner::Program},
        {"sounds_stop", false, CommandOwner::Program},
        {"sounds_play", true, CommandOwner::Program},
        {"sounds_check", true, CommandOwner::Program},
        {"sounds_import", true, CommandOwner::Program},
        {"myinstants_search", true, CommandOwner::Program},
        {"myinstants_preview", true, CommandOwner::Program},
        {"myinstants_add", true, CommandOwner::Program},
        {"plugin:event|listen", false, CommandOwner::Shell},
        {"plugin:event|unlisten", false, CommandOwner::Shell},
        {"plugin:opener|open_url", false, CommandOwner::Shell},
        {"plugin:opener|reveal_item_in_dir", false, CommandOwner::Shell},
        {"plugin:window|start_dragging", false, CommandOwner::Shell},
    };
    // Together with the lookups that follow, equal sizes rule out an unlisted command: every
    // listed name is distinct and must be found, which leaves no room for an extra entry.
    EXPECT_EQ(table.size(), std::size(registered));
    for (const auto& c : registered) {
        const CommandEntry* entry = find_command(table, c.name);
        // Must stop the test here, because the next lines dereference the entry.
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->async, c.async) << c.name;
        EXPECT_EQ(entry->owner, c.owner) << c.name;
    }
}

// Runs the whole path from name and JSON arguments to answer text, for each shape of command body
// in the test table.
TEST(Commands, TypedBodiesOfAnyNameAreDispatched) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    // Only the test table is installed, which is why real names such as `coach_window_open` are
    // expected to be not found in the last cases.
    shell.set_commands(test_commands);
    ASSERT_TRUE(shell.host().start());
    const std::string long_name = "a_command_name_much_longer_than_twenty_one_characters";
    struct Case {
        std::string name;
        json::Object args;
        Answer answer;
    };
    // Answers are compared as JSON text, so a string result or an error message carries its quotes
    // and a command without a result gives null. The failing cases separate three faults: a
    // missing required key, a value of the right kind but out of range (-1 for a u32), and a value
    // of the wrong kind (5 for a string). Each message names the key at fault, not just the
    // command.
    const Case cases[] = {
        {long_name, {{"count", 2}, {"note", "é"}}, {true, R"(["é","é"])"}},
        {long_name, {{"count", 1}, {"note", nullptr}}, {true, R"(["-"])"}},
        {long_name, {{"count", 0}}, {true, "[]"}},
        {long_name,
         {{"note", "x"}},
         {false, "\"invalid args `count` for command `" + long_name + "`: command " + long_name +
                     " missing required key count\""}},
        {long_name,
         {{"count", -1}},
         {false, "\"invalid args `count` for command `" + long_name +
                     "`: invalid value: integer `-1`, expected u32\""}},
        {long_name,
         {{"count", 1}, {"note", 5}},
         {false, "\"invalid args `note` for command `" + long_name +
                     "`: invalid type: integer `5`, expected a string\""}},
        {"z", {}, {true, "null"}},
        {"refuse", {{"count", 0}}, {false, "\"Aucun élément\""}},
        {"refuse", {{"count", 1}}, {false, "\"trop d'éléments\""}},
        {"count_later", {{"count", 41}}, {true, "42"}},
        {"count_later",
         {},
         {false,
          "\"invalid args `count` for command `count_later`: command count_later missing "
          "required key count\""}},
        {"plugin:event|listen", {}, {true, "null"}},
        {"plugin:event|unlisten", {}, {false, "\"Command plugin:event|unlisten not found\""}},
        {"coach_window_open", {}, {false, "\"Command coach_window_open not found\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wait(shell.call(c.name, c.args)), c.answer);
    }
}

// Lookup must be exact. The names differ from registered ones by case, by a leading or trailing
// space, by a missing last letter or by extra ones, so any trimming, case folding or prefix
// matching would show up as a different answer.
TEST(Commands, UnknownNamesAreNotFound) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    install_app(shell);
    ASSERT_TRUE(shell.host().start());
    const std::string cases[] = {
        "coach_window_Open",
        "coach_window_open ",
        " coach_window_open",
        "",
        "coach",
        "coach_window_is_open_",
        "COACH_WINDOW_CLOSE",
        "sounds_pla",
        "update_checks",
        "sounds_playing",
        "a_name_much_longer_than_twenty_one",
    };
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(wait(shell.call(name, json::Object{})),
                  (Answer{false, "\"Command " + name + " not found\""}));
    }
}

// The numbers sit on the upper edge of their types: 255 for a u8 and 4294967295 for a u32. The
// host isn't started, since reading arguments needs no running loop.
TEST(Commands, ArgumentReadersAcceptGoodValues) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    auto inv = invocation(shell, json::Object{{"text", "é"},
                                              {"small", 255},
                                              {"wide", 4294967295u},
                                              {"none", nullptr},
                                              {"list", json::Array{"a", "b"}},
                                              {"empty", json::Array{}}});
    EXPECT_EQ(inv.arg<std::string>("text").value(), "é");
    EXPECT_EQ(inv.arg<std::uint8_t>("small").value(), 255);
    EXPECT_EQ(inv.arg<std::uint32_t>("wide").value(), 4294967295u);
    EXPECT_EQ(inv.arg<std::optional<std::uint32_t>>("wide").value(), 4294967295u);
    // An optional reader succeeds with an empty value both for a missing key and for a null one. A
    // wrong kind of value is still an error, as the next test shows.
    EXPECT_EQ(inv.arg<std::optional<std::uint32_t>>("absent").value(), std::nullopt);
    EXPECT_EQ(inv.arg<std::optional<std::uint32_t>>("none").value(), std::nullopt);
    EXPECT_EQ(inv.arg<std::vector<std::string>>("list").value(),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(inv.arg<std::vector<std::string>>("empty").value().empty());
    // Arguments that came as JSON have no raw body, so commands can tell the two payloads apart by
    // this pointer.
    EXPECT_EQ(inv.body(), nullptr);
}

TEST(Commands, ArgumentReadersRejectBadValues) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    auto inv = invocation(shell, json::Object{{"object", json::Object{{"type", "x"}}},
                                              {"big", 256},
                                              {"negative", -1},
                                              {"float", 1.5},
                                              {"whole_float", 2.0},
                                              {"flag", true},
                                              {"list", json::Array{"a", 1}},
                                              {"text", "x"}});
    const std::string pre = "invalid args `";
    const std::string mid = "` for command `some_command`: ";
    // Turns either outcome into a text. A read that wrongly succeeds gives "ok", which matches no
    // expected message and so fails its case.
    auto err = [](auto result) { return result ? std::string("ok") : result.error().message; };
    struct Case {
        std::string got;
        std::string expected;
    };
    // The wording depends on the kind of fault. 256 read as a string is an invalid type, but read
    // as a u8 it is an invalid value, being an integer just past 255. 2.0 is refused for a u32
    // although it is whole, because floating point numbers are not converted. In a list, the
    // message describes the bad element, here the integer 1, and an optional reader names its
    // inner type, u32.
    const Case cases[] = {
        {err(inv.arg<std::string>("missing")),
         pre + "missing" + mid + "command some_command missing required key missing"},
        {err(inv.arg<std::string>("object")),
         pre + "object" + mid + "invalid type: map, expected a string"},
        {err(inv.arg<std::string>("big")),
         pre + "big" + mid + "invalid type: integer `256`, expected a string"},
        {err(inv.arg<std::uint8_t>("big")),
         pre + "big" + mid + "invalid value: integer `256`, expected u8"},
        {err(inv.arg<std::uint8_t>("negative")),
         pre + "negative" + mid + "invalid value: integer `-1`, expected u8"},
        {err(inv.arg<std::uint32_t>("float")),
         pre + "float" + mid + "invalid type: floating point `1.5`, expected u32"},
        {err(inv.arg<std::uint32_t>("whole_float")),
         pre + "whole_float" + mid + "invalid type: floating point `2.0`, expected u32"},
        {err(inv.arg<std::uint32_t>("flag")),
         pre + "flag" + mid + "invalid type: boolean `true`, expected u32"},
        {err(inv.arg<std::optional<std::uint32_t>>("text")),
         pre + "text" + mid + "invalid type: string \"x\", expected u32"},
        {err(inv.arg<std::vector<std::string>>("text")),
         pre + "text" + mid + "invalid type: string \"x\", expected a sequence"},
        {err(inv.arg<std::vector<std::string>>("list")),
         pre + "list" + mid + "invalid type: integer `1`, expected a string"},
        {err(inv.arg<std::vector<std::string>>("missing")),
         pre + "missing" + mid + "command some_command missing required key missing"},
        {err(inv.record<Unregistered>("engine")),
         "state not managed for field `engine` on command `some_command`"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// A raw body has no keys, so a command that asks for a named argument gets its own message,
// different from the one for a missing key.
TEST(Commands, NamedArgumentFromABytesPayload) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    install_app(shell);
    ASSERT_TRUE(shell.host().start());
    EXPECT_EQ(wait(shell.call_raw("coach_window_opacity", RawBody{"abc", {}})),
              (Answer{false,
                      "\"invalid args `percent` for command `coach_window_opacity`: command "
                      "coach_window_opacity expected a value for key percent but the IPC call "
                      "used a bytes payload\""}));
    // The Invocation is built directly, so the body and its headers are read without running
    // `export_file` itself.
    Invocation raw(shell, CommandCall{"main", "", "export_file",
                                      RawBody{"data", {{"X-File-Name", "a.png"}}}, Reply()});
    ASSERT_NE(raw.body(), nullptr);
    EXPECT_EQ(raw.body()->bytes, "data");
    // The header was given as `X-File-Name`: the lookup ignores case. An absent header gives an
    // empty optional rather than an empty string.
    EXPECT_EQ(raw.body()->header("x-file-name"), "a.png");
    EXPECT_EQ(raw.body()->header("x-other"), std::nullopt);
}

// Records are keyed by their C++ type, so a second one of the same type has nowhere to go and the
// first stays.
TEST(Commands, RecordsAreFoundByType) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    struct Counter {
        int value = 0;
    };
    auto first = std::make_shared<Counter>(Counter{1});
    shell.manage(first);
    shell.manage(std::make_shared<Counter>(Counter{2}));  // kept: the first one
    auto inv = invocation(shell, json::Object{});
    auto found = inv.record<Counter>("counter");
    ASSERT_TRUE(found);
    // Compares pointers, which proves that the command gets the very object that was registered
    // and not a copy with an equal value.
    EXPECT_EQ(found->get(), first.get());
}

// Sends 40 calls without waiting between them, mixing an async command with a synchronous one, so
// answers may finish in a different order from the calls. Each future must still get its own
// successful answer.
TEST(Commands, EveryCallIsAnsweredOnce) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    install_app(shell);
    ASSERT_TRUE(shell.host().start());
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 20; ++i) {
        answers.push_back(shell.call("coach_window_open", json::Object{}));
        answers.push_back(shell.call("coach_window_is_open", json::Object{}));
    }
    for (auto& answer : answers) EXPECT_TRUE(wait(std::move(answer)).ok);
    // Twenty opens must leave a single coach window beside the main one.
    EXPECT_EQ(shell.host().window_labels(), (std::vector<std::string>{"coach", "main"}));
    // A reply refuses a second answer.
    int delivered = 0;
    // Copies of a Reply share one answered state. After `reply.ok` succeeds, `copy.fail` returns
    // false without calling the callback again, so `delivered` stays at 1.
    Reply reply([&](Answer) { ++delivered; });
    Reply copy = reply;
    EXPECT_TRUE(reply.ok("null"));
    EXPECT_FALSE(copy.fail("late"));
    EXPECT_TRUE(copy.answered());
    EXPECT_EQ(delivered, 1);
}

// Follows one coroutine from a runtime worker to the main loop, to the slow pool and back, noting
// the thread at each stop. Threads are compared only after the coroutine has finished.
TEST(Commands, TasksReachTheMainLoopAndTheBlockingPool) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    const auto main_thread = shell.host().on_loop([] { return std::this_thread::get_id(); });
    struct Seen {
        std::thread::id worker, main, blocking, after;
        int value = 0;
    };
    std::promise<Seen> done;
    // The shell and the promise come in as parameters rather than captures, because a lambda
    // coroutine's captures live in the lambda object and not in the coroutine frame.
    auto task = [](HeadlessShell& shell, std::promise<Seen>& done) -> asio::awaitable<void> {
        // Lives in the coroutine frame, so both lambdas can write to it by reference. Each write
        // is finished before its await resumes, and no two stops write at once.
        Seen seen;
        seen.worker = std::this_thread::get_id();
        auto on_main = shell.on_main([&seen] {
            seen.main = std::this_thread::get_id();
            return 42;
        });
        seen.value = co_await std::move(on_main);  // g++ 12 rule 1
        auto blocking = on_slow_pool(shell.runtime(), "Arrêté.",
                                     [&seen] { seen.blocking = std::this_thread::get_id(); });
        co_await std::move(blocking);  // g++ 12 rule 1
        seen.after = std::this_thread::get_id();
        // Set last, once all four thread ids are filled in, since the test reads its copy as soon
        // as the future is ready.
        done.set_value(seen);
    };
    // The completion handler drops any exception. A coroutine that throws never fulfils the
    // promise, and the test then fails at the timed wait below.
    asio::co_spawn(shell.runtime().executor(), task(shell, done), [](std::exception_ptr) {});
    // Can be taken after the coroutine has started: the promise keeps the value if it is set
    // first.
    auto future = done.get_future();
    // Must stop the test on a timeout, as `get` would otherwise block without limit.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Seen seen = future.get();
    EXPECT_EQ(seen.value, 42);
    EXPECT_EQ(seen.main, main_thread);
    EXPECT_NE(seen.worker, main_thread);
    EXPECT_NE(seen.blocking, main_thread);
    EXPECT_NE(seen.blocking, seen.worker);
    // Not compared with `seen.worker`, because the coroutine may resume on a different worker from
    // the one it began on.
    EXPECT_NE(seen.after, main_thread);  // resumed on a runtime worker
}

TEST(Commands, EventsAreRecordedAndHandedToTheSink) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    std::vector<EmittedEvent> seen;
    std::mutex mutex;
    // The sink may run on a thread other than the test's, so `seen` is touched only under the
    // mutex, both here and in the final comparison.
    shell.host().set_event_sink([&](const EmittedEvent& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e);
    });
    std::thread other([&] { shell.emit("server-connection", "false"); });
    // Joining before the second emit fixes the order of the two events, which the expected list
    // depends on.
    other.join();
    shell.emit("tts-status", R"({"speaking":null})");
    // Waits for the later event before anything is compared, so delivery need not be finished when
    // `emit` returns.
    EXPECT_TRUE(shell.host().wait_for_event("tts-status", std::chrono::seconds(10)));
    const std::vector<EmittedEvent> expected = {{"server-connection", "false"},
                                                {"tts-status", R"({"speaking":null})"}};
    EXPECT_EQ(shell.host().events(), expected);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, expected);
}

// A page's message is judged by its name and origin before anything else of it is read, and
// its texts are taken only within the size limits, measured before anything is copied.
TEST(Commands, PageMessagesAreCheckedBeforeTheyAreDecoded) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    shell.set_commands(test_commands);
    ASSERT_TRUE(shell.host().start());
    const std::string app = compiled_config().app_origin;
    // One byte over the limit, and made of spaces so that it isn't valid JSON either. An answer
    // about size, origin or name therefore shows that it was never parsed.
    const std::string big(max_page_message + 1, ' ');
    // Exactly at the limit: the two bytes of "{}" and spaces for the rest. Trailing spaces are
    // valid JSON, so this must be accepted.
    const std::string at_limit = "{}" + std::string(max_page_message - 2, ' ');
    // Bodies of the default limit's size and more, decoded. The Base64 length alone tells the
    // size within two bytes: a body up to two bytes over is read before it is refused.
    const auto body_of = [](std::size_t size) { return base64_encode(std::string(size, 'b')); };
    // Base64 writes four characters for every three bytes, padding the last group. With a 16 MiB
    // limit, one byte is left over after dividing by 3, so bodies of the limit, one more and two
    // more all encode to the same length. Three more need another group, which is why that size is
    // refused unread below.
    const std::string body_at_limit = body_of(max_page_message);
    const std::string long_name = "a_command_name_much_longer_than_twenty_one_characters";
    const std::string too_large = "\"Command z refused: message larger than 16 MiB\"";
    const std::string not_object =
        "\"invalid args for command `z`: the arguments are not a JSON object\"";
    struct Case {
        std::string name;
        std::string origin;
        std::optional<std::string> args, body, headers;
        Answer answer;
        bool read;  // whether a text of the message was taken
    };
    // The cases fix the order of the checks: origin, then name, then size, then content. An
    // oversized message from a foreign origin is answered by the ACL text, and one for an unknown
    // name by not found. The name with an embedded zero byte must not be cut to the valid `z`.
    // Oversized headers are refused like oversized arguments, and malformed Base64 gets the same
    // text as arguments that are not an object.
    const Case cases[] = {
        {"z",
         "http://127.0.0.1:8000",
         big,
         {},
         {},
         {false, "\"Command z not allowed by ACL\""},
         false},
        {"z", "", "{}", {}, {}, {false, "\"Command z not allowed by ACL\""}, false},
        {"nope", app, big, {}, {}, {false, "\"Command nope not found\""}, false},
        {std::string("z\0x", 3),
         app,
         "{}",
         {},
         {},
         {false, "\"Command z\\u0000x not found\""},
         false},
        {"z", app, big, {}, {}, {false, too_large}, false},
        {"z", app, {}, "AAEC", big, {false, too_large}, false},
        {"z", app, {}, body_of(max_page_message + 1), "{}", {false, too_large}, true},
        {"z", app, {}, body_of(max_page_message + 3), "{}", {false, too_large}, false},
        {"z", app, at_limit, {}, {}, {true, "null"}, true},
        {"z", app, {}, body_at_limit, "{}", {true, "null"}, true},
        {"z", app, "{}", {}, {}, {true, "null"}, true},
        {"z", app, {}, {}, {}, {true, "null"}, true},
        {long_name, app, R"({"count":1})", {}, {}, {true, R"(["-"])"}, true},
        {"z", app, "{", {}, {}, {false, not_object}, true},
        {"z", app, "[1]", {}, {}, {false, not_object}, true},
        {"plugin:event|listen",
         app,
         "null",
         {},
         {},
         {false, "\"invalid args for command `listen`: the arguments are not a JSON object\""},
         true},
        {"z", app, {}, "AA=C", {}, {false, not_object}, true},
        {"z", app, {}, "AAE", {}, {false, not_object}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " " + c.origin);
        // The test keeps its own pointer to the message, so it can ask after the answer whether
        // any text was taken.
        auto message = std::make_shared<PageTexts>(c.args, c.body, c.headers);
        EXPECT_EQ(wait(shell.call_message(c.name, message, c.origin)), c.answer);
        EXPECT_EQ(message->read(), c.read);
    }
}

// However long a page's command name, the answer echoes at most its first 256 bytes, never
// splitting a character.
TEST(Commands, LongCommandNamesAreEchoedCutShort) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    shell.set_commands(test_commands);
    ASSERT_TRUE(shell.host().start());
    const std::string app = compiled_config().app_origin;
    std::string accents = "x";  // then 2-byte letters: byte 256 falls inside the 128th
    for (int i = 0; i < 200; ++i) accents += "é";
    struct Case {
        std::string name;
        std::string origin;
        std::string answer;
    };
    // 256 bytes are echoed whole, while 257 are cut to 256 and marked with dots. The other lengths
    // add up to the same limit: "z" with 255 spaces, and the 14 bytes of `plugin:window|` with 242
    // letters. The accented name stops at 255, one byte plus 127 letters of two bytes, because the
    // next letter would straddle the cut.
    const Case cases[] = {
        {std::string(256, 'x'), app, "Command " + std::string(256, 'x') + " not found"},
        {std::string(257, 'x'), app, "Command " + std::string(256, 'x') + "... not found"},
        {std::string(1 << 20, 'x'), app, "Command " + std::string(256, 'x') + "... not found"},
        {"z" + std::string(300, ' '), app, "Command z" + std::string(255, ' ') + "... not found"},
        {"plugin:window|" + std::string(300, 'x'), app,
         "Command plugin:window|" + std::string(242, 'x') + "... not allowed by ACL"},
        {std::string(300, 'x'), "", "Command " + std::string(256, 'x') + "... not allowed by ACL"},
        {accents, app, "Command " + accents.substr(0, 255) + "... not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " " + c.origin);
        auto message = std::make_shared<PageTexts>("{}");
        const auto answer = wait(shell.call_message(c.name, message, c.origin));
        std::string expected;
        // The answer carries the message as a JSON string, so the expected text goes through the
        // same quoting.
        json::Writer(expected).string(c.answer);
        EXPECT_EQ(answer, (Answer{false, expected}));
        EXPECT_FALSE(message->read());
    }
}

// A control character would cut the address short on its way to the launcher, and separators,
// bidirectional controls, the byte-order mark or a space in the host would show the user another
// address than the one opened: such addresses are refused whole, with the opener's text.
TEST(Commands, OpenerRefusesAddressesWithHiddenCharacters) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    shell.set_commands(command_table());
    ASSERT_TRUE(shell.host().start());
    // Where a range of characters is refused, the samples include its ends, such as U+0080 and
    // U+009F, or U+2066 and U+2069. The two texts with a zero byte are given an explicit length,
    // 27 and 15, since a plain literal would stop at that byte and leave an ordinary address.
    const std::string refused[] = {
        std::string("https://example.com/a\0.evil", 27),
        "https://example.com/\n",
        "https://example.com/a\tb",
        "https://example.com/\x1f",
        "https://example.com/\x7f",
        std::string("mailto:a@b.fr\0x", 15),
        "https://example.com/\u0080",
        "https://example.com/a\u0085b",
        "https://example.com/\u009f",
        "https://example.com/a\u2028b",
        "https://example.com/a\u2029b",
        "https://example.com/\u202a",
        "https://example.com/\u202egnp.exe",
        "https://example.com/\u2066",
        "https://example.com/\u2069",
        "https://\ufeffexample.com/",
        "tel:+33\u202e1",
        "https://example.com evil.example/",
        "https://example.com\u00a0evil.example/",
        "http://user name@example.com/",
        "https://example.com:443 /",
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        std::string expected;
        json::Writer(expected).string("Not allowed to open url " + url);
        EXPECT_EQ(wait(shell.call("plugin:opener|open_url", json::Object{{"url", url}})),
                  (Answer{false, expected}));
    }
    // A failed answer alone would not be enough: nothing may have reached the host either.
    EXPECT_TRUE(shell.host().opened().empty());
    // Letters of any script, and spaces after the host, are what a streamer's links hold.
    const std::vector<std::string> opened = {
        "https://example.com/fidèles?a=1", "https://exämple.fr/",
        "https://example.com/a b",         "https://example.com/?q=a\u00a0b",
        "https://example.com/#\u00a0",     "mailto:moi@exemple.fr?subject=Un live",
        "tel:+33 1 23 45 67 89",           "https://example.com/\u00a1\u2030\u202f\u206a\ufffd",
    };
    for (const auto& url : opened) {
        SCOPED_TRACE(url);
        EXPECT_EQ(wait(shell.call("plugin:opener|open_url", json::Object{{"url", url}})),
                  (Answer{true, "null"}));
    }
    // Each call was awaited before the next, so the order is fixed, and the addresses must arrive
    // unchanged, with no escaping or trimming on the way.
    EXPECT_EQ(shell.host().opened(), opened);
}
