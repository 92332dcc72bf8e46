#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app/commands.hpp"
#include "platform/files.hpp"
#include "service/account.hpp"
#include "service/protect.hpp"
#include "shell/headless_host.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

// No Secret Service answers in the tests: the key lives in an owner-only file.
std::shared_ptr<ProtectionKeys> file_keys(const std::filesystem::path& folder) {
    return std::make_shared<ProtectionKeys>(folder / "session-key", false);
}

void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

Stored sample(std::optional<std::string> owner = "ana@example.com") {
    return {{"abc", "useast2a"}, "ana", std::move(owner)};
}

TEST(TikTokAccount, ReadsTheSessionFile) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<Stored> stored;
    };
    const TikTokSession session{"s1", "t1"};
    const Case cases[] = {
        {"every key",
         R"({"session":{"session_id":"s1","target_idc":"t1"},"username":"ana","owner":"a@b.c"})",
         Stored{session, "ana", "a@b.c"}},
        {"keys in any order, space around",
         " \n{\"owner\":null,\"session\":{\"target_idc\":\"t1\",\"session_id\":\"s1\"}}\t",
         Stored{session, std::nullopt, std::nullopt}},
        {"session only", R"({"session":{"session_id":"s1","target_idc":"t1"}})",
         Stored{session, std::nullopt, std::nullopt}},
        {"other keys skipped",
         R"({"x":[1,{"y":2}],"session":["s1","t1"],"username":"ana","z":null})",
         Stored{session, "ana", std::nullopt}},
        {"array form", R"([["s1","t1"],"ana","a@b.c"])", Stored{session, "ana", "a@b.c"}},
        {"repeated key",
         R"({"session":{"session_id":"s1","target_idc":"t1"},"username":"a","username":"b"})",
         std::nullopt},
        {"no session", R"({"username":"ana"})", std::nullopt},
        {"session without target_idc", R"({"session":{"session_id":"s1"}})", std::nullopt},
        {"a number as name", R"({"session":["s1","t1"],"username":5})", std::nullopt},
        {"text after the value", R"({"session":["s1","t1"]} x)", std::nullopt},
        {"junk", "\x01\x02not json", std::nullopt},
        {"not UTF-8", "{\"session\":[\"s\xFF\",\"t1\"]}", std::nullopt},
        {"empty", "", std::nullopt},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(dir.path / "tiktok-session.json", c.text);
        auto account = load_tiktok_account(dir.path, file_keys(dir.path));
        EXPECT_EQ(account.stored(), c.stored);
        EXPECT_EQ(account.owner_key(), std::nullopt);
        // Reading never touches the file.
        EXPECT_EQ(read_file(dir.path / "tiktok-session.json", 1 << 20).value(), c.text);
    }
}

TEST(TikTokAccount, SavedSessionsAreProtectedAndOwnerOnly) {
    TempDir dir;
    const auto folder = dir.path / "app";
    auto account = load_tiktok_account(folder, file_keys(folder));
    EXPECT_EQ(account.stored(), std::nullopt);
    ASSERT_TRUE(save_tiktok_session(account, sample()));
    const auto bytes = read_file(account.path(), 1 << 20).value();
    EXPECT_TRUE(is_protected(bytes));
    EXPECT_EQ(bytes.find("abc"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(account.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "session-key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Read back at the next start.
    EXPECT_EQ(load_tiktok_account(folder, file_keys(folder)).stored(), sample());
    // Without its key, or damaged, it gives no session.
    std::string damaged = bytes;
    damaged.back() ^= 1;
    write(account.path(), damaged);
    EXPECT_EQ(load_tiktok_account(folder, file_keys(folder)).stored(), std::nullopt);
    write(account.path(), bytes);
    std::filesystem::remove(folder / "session-key");
    EXPECT_EQ(load_tiktok_account(folder, file_keys(folder)).stored(), std::nullopt);
}

TEST(TikTokAccount, WithoutASecretServiceTheKeyFileServes) {
    // A session bus that does not exist: the Secret Service cannot answer.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    ::unsetenv("DISPLAY");
    TempDir dir;
    auto keys = std::make_shared<ProtectionKeys>(dir.path / "session-key", true);
    auto account = load_tiktok_account(dir.path, keys);
    ASSERT_TRUE(save_tiktok_session(account, sample()));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "session-key"));
    EXPECT_EQ(load_tiktok_account(dir.path, keys).stored(), sample());
}

TEST(TikTokAccount, TheLinkBelongsToItsOwner) {
    struct Case {
        const char* what;
        std::optional<std::string> stored_owner;
        std::optional<std::string> email;
        bool connected;
    };
    const Case cases[] = {
        {"same owner", "ana@example.com", "ana@example.com", true},
        {"email trimmed and lower-cased", "ana@example.com", "  Ana@Example.COM ", true},
        {"no owner key", "ana@example.com", std::nullopt, false},
        {"blank email", "ana@example.com", "   ", false},
        {"another owner", "ana@example.com", "bob@example.com", false},
        {"stored without owner", std::nullopt, "ana@example.com", false},
        {"stored owner in capitals", "Ana@example.com", "ana@example.com", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TikTokAccount account(dir.path / "tiktok-session.json", sample(c.stored_owner),
                              file_keys(dir.path));
        account.set_owner_key(owner_key_of(c.email));
        const auto link = tiktok_link_of(read_tiktok_link(account));
        EXPECT_EQ(link.connected, c.connected);
        EXPECT_EQ(TikTokLink_to_json(link), c.connected ? R"({"connected":true,"username":"ana"})"
                                                        : R"({"connected":false,"username":null})");
    }
    EXPECT_EQ(owner_key_of("ÉLODIE@Exemple.fr"), "élodie@exemple.fr");
}

class AccountCommands : public ::testing::Test {
protected:
    AccountCommands() : shell(AppContext{compiled_config(), nullptr}, dir.path) {
        shell.set_commands(command_table());
        account = std::make_shared<TikTokAccount>(dir.path / "tiktok-session.json", sample(),
                                                  file_keys(dir.path));
        account->set_owner_key("ana@example.com");
        shell.manage(account);
    }
    Answer call(const std::string& name) { return wait(shell.call(name, json::Object{})); }

    TempDir dir;
    HeadlessShell shell;
    std::shared_ptr<TikTokAccount> account;
};

TEST_F(AccountCommands, LinkAndUnlink) {
    ASSERT_TRUE(save_tiktok_session(*account, sample()));
    EXPECT_EQ(call("tiktok_link"), (Answer{true, R"({"connected":true,"username":"ana"})"}));
    EXPECT_EQ(call("tiktok_unlink"), (Answer{true, R"({"connected":false,"username":null})"}));
    EXPECT_FALSE(std::filesystem::exists(account->path()));
    EXPECT_EQ(account->stored(), std::nullopt);
    // Nothing to remove is no failure.
    EXPECT_EQ(call("tiktok_unlink"), (Answer{true, R"({"connected":false,"username":null})"}));
    EXPECT_EQ(load_tiktok_account(dir.path, file_keys(dir.path)).stored(), std::nullopt);
}

TEST_F(AccountCommands, UnlinkSaysWhenTheFileStays) {
    // A folder in place of the file cannot be removed as a file.
    std::filesystem::create_directories(account->path() / "inside");
    const Answer answer = call("tiktok_unlink");
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.json.starts_with("\"La session TikTok n'a pas pu être supprimée : "))
        << answer.json;
    EXPECT_EQ(account->stored(), std::nullopt);
}

}  // namespace
