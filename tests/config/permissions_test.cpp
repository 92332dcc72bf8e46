/*
 * Pins down which commands a window may call, from the bare decision up to the answer a caller
 * gets. The first three tests ask the permission functions directly: the decision by window, page
 * and command, the table of granted plugin commands, and the filter for URLs to open. The last one
 * sends calls through a started headless shell, where the same rules appear as answer texts. Its
 * calls share one shell, so the host's records of opened items and drags build up over the whole
 * case list.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/startup.hpp"
#include "permissions.hpp"
#include "shell/headless_host.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

// Plugin commands need the program's own page, a granted window label and an entry in the table.
// Other commands need just the own page: "tiktok-login" may call coach_window_is_open there but
// not plugin:event|listen. On a foreign page even "main" is refused. Labels are compared with
// case, so "Main" gets no plugin command.
TEST(Permissions, GrantByWindowAndOrigin) {
    struct Case {
        std::string_view window;
        bool own_page;
        std::string_view command;
        bool allowed;
    };
    const Case cases[] = {
        {"main", true, "plugin:event|listen", true},
        {"coach", true, "plugin:event|unlisten", true},
        {"coach", true, "plugin:window|start_dragging", true},
        {"main", true, "plugin:opener|open_url", true},
        {"main", true, "plugin:opener|reveal_item_in_dir", true},
        {"main", true, "plugin:path|resolve_directory", true},
        {"main", true, "plugin:app|version", true},
        {"main", true, "plugin:dialog|message", false},
        {"coach", true, "plugin:dialog|confirm", false},
        {"main", true, "plugin:dialog|open", false},
        {"main", true, "plugin:updater|check", false},
        {"main", true, "plugin:opener|open_path", false},
        {"coach", true, "plugin:window|close", false},
        {"coach", true, "plugin:window|set_always_on_top", false},
        {"coach", true, "plugin:window|set_position", false},
        {"main", true, "plugin:webview|create_webview_window", false},
        {"main", true, "plugin:app|exit", false},
        {"Main", true, "plugin:event|listen", false},
        {"tiktok-login", true, "plugin:event|listen", false},
        {"tiktok-login", true, "coach_window_is_open", true},
        {"main", true, "coach_window_open", true},
        {"coach", true, "tts_save", true},
        {"main", false, "coach_window_open", false},
        {"tiktok-login", false, "server_send", false},
        {"main", false, "plugin:event|listen", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << " " << c.own_page << " " << c.command);
        // The last argument says whether the plugin table applies, and it is derived from the name
        // here: "plugin:app|exit" gives true, "tts_save" gives false.
        EXPECT_EQ(acl_allows(c.window, c.own_page, c.command, c.command.starts_with("plugin:")),
                  c.allowed);
    }
}

// The numbers are exact, so granting or dropping a plugin command means changing both the total
// and its group's count below. The ten groups add up to 95.
TEST(Permissions, NinetyFiveSortedCommandsForTwoWindows) {
    const auto allowed = allowed_shell_commands();
    EXPECT_EQ(allowed.size(), 95u);
    EXPECT_TRUE(std::is_sorted(allowed.begin(), allowed.end()));
    // Finds duplicates only because the list is sorted, which puts equal names next to each other.
    EXPECT_TRUE(std::adjacent_find(allowed.begin(), allowed.end()) == allowed.end());
    std::map<std::string_view, int> per_group;
    for (auto name : allowed) {
        // Stops the test on a name without the prefix, since the cut below counts on its 7
        // characters.
        ASSERT_TRUE(name.starts_with("plugin:"));
        // Takes the group between the prefix and the bar. In "plugin:event|listen" the bar is at
        // index 12, so 12 - 7 = 5 characters from index 7 give "event".
        per_group[name.substr(7, name.find('|') - 7)]++;
    }
    const std::map<std::string_view, int> expected = {
        {"app", 8},  {"event", 4},     {"image", 5}, {"menu", 22},   {"opener", 2},
        {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 29}};
    // Comparing whole maps also catches a group that is new or has vanished, not just a wrong
    // count.
    EXPECT_EQ(per_group, expected);
    const auto windows = granted_windows();
    EXPECT_EQ(std::vector<std::string_view>(windows.begin(), windows.end()),
              (std::vector<std::string_view>{"coach", "main"}));
}

TEST(Permissions, OpenerScope) {
    struct Case {
        std::string_view url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/a", true},
        {"http://example.com", true},
        {"mailto:a@b.c", true},
        {"tel:+33123", true},
        {"ftp://example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"HTTPS://example.com", false},
        {"", false},
        {"https:/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(opener_url_allowed(c.url), c.allowed);
    }
}

// Follows calls through the stages that can turn them down. The permission check comes first, so
// an unknown command from a foreign page is "not allowed" rather than "not found".
// plugin:window|title passes that check and then fails as "not found", because a grant does not
// imply a handler. Argument errors come from commands that were permitted and found.
TEST(Permissions, ShellAnswersRefusedCalls) {
    TempDir home;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, home.path);
    install_app(shell);
    // Without a started host the answers below would mean nothing, so a failed start ends the test
    // here.
    ASSERT_TRUE(shell.host().start());
    struct Case {
        std::string command;
        std::string window;
        // Left empty, the call counts as coming from the program's own page; a value names the
        // foreign page that makes it.
        std::optional<std::string> origin;
        json::BufferedValue args;
        // The answer's text is JSON, so an error message is expected with its quotes and a command
        // without a result answers "null".
        Answer answer;
    };
    const json::Object no_args;
    const Case cases[] = {
        {"plugin:dialog|message",
         "main",
         {},
         json::Object{{"message", "x"}},
         {false, "\"Command plugin:dialog|message not allowed by ACL\""}},
        {"plugin:dialog|confirm",
         "coach",
         {},
         json::Object{{"message", "x"}},
         {false, "\"Command plugin:dialog|confirm not allowed by ACL\""}},
        {"plugin:updater|check",
         "main",
         {},
         no_args,
         {false, "\"Command plugin:updater|check not allowed by ACL\""}},
        {"coach_window_is_open",
         "tiktok-login",
         std::string("https://www.tiktok.com"),
         no_args,
         {false, "\"Command coach_window_is_open not allowed by ACL\""}},
        {"no_such_command",
         "tiktok-login",
         std::string("https://www.tiktok.com"),
         no_args,
         {false, "\"Command no_such_command not allowed by ACL\""}},
        {"plugin:opener|open_url",
         "main",
         {},
         json::Object{{"url", "ftp://example.com/f"}},
         {false, "\"Not allowed to open url ftp://example.com/f\""}},
        {"plugin:opener|open_url",
         "coach",
         {},
         json::Object{{"url", "https://example.com/"}},
         {true, "null"}},
        {"plugin:opener|open_url",
         "main",
         {},
         json::Object{{"url", 5}},
         {false,
          "\"invalid args `url` for command `open_url`: invalid type: integer `5`, expected a "
          "string\""}},
        {"plugin:opener|reveal_item_in_dir",
         "main",
         {},
         json::Object{{"path", "/tmp/exports/image.png"}},
         {true, "null"}},
        {"plugin:opener|reveal_item_in_dir",
         "main",
         {},
         no_args,
         {false,
          "\"invalid args `path` for command `reveal_item_in_dir`: command reveal_item_in_dir "
          "missing required key path\""}},
        {"plugin:window|start_dragging", "main", {}, no_args, {true, "null"}},
        {"plugin:window|set_position",
         "main",
         {},
         no_args,
         {false, "\"Command plugin:window|set_position not allowed by ACL\""}},
        {"plugin:window|start_dragging",
         "other",
         {},
         no_args,
         {false, "\"Command plugin:window|start_dragging not allowed by ACL\""}},
        {"plugin:window|title",
         "main",
         {},
         no_args,
         {false, "\"Command plugin:window|title not found\""}},
        {"plugin:event|listen", "main", {}, no_args, {true, "null"}},
        {"coach_window_is_open", "other", {}, no_args, {true, "false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " from " + c.window);
        EXPECT_EQ(wait(shell.call(c.command, c.args, c.window, c.origin)), c.answer);
    }
    // Two of the opener calls succeeded, in this order. Revealing "/tmp/exports/image.png" records
    // its folder, and the refused ftp URL and the integer URL leave no entry.
    EXPECT_EQ(shell.host().opened(),
              (std::vector<std::string>{"https://example.com/", "/tmp/exports"}));
    // The same drag command from "other" was refused, so it must not show up here.
    EXPECT_EQ(shell.host().dragged(), std::vector<std::string>{"main"});
}
