/*
 * Exercises the channel secret and the device identifier against real files, in temporary
 * directories. The secret tests plant something under the name `channel-secret`, or nothing, call
 * the loader on the folder, then check both the returned value and what is left on disk. The
 * outcome is a secret kept, a new one written, or a failure with the system's error text. The
 * identifier tests compare with a digest computed here, or with the function that takes the
 * machine id directly.
 */
#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "identity.hpp"
#include "platform/files.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file closed before the code under test opens it.
void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const std::filesystem::path& path) {
    return read_file(path, 1 << 20).value();
}

// Upper-case digits fail here, so `upper_secret` does not pass and a freshly made secret can be
// told from a kept one.
bool lower_hex64(std::string_view s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

const std::string upper_secret = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";

}  // namespace

TEST(Identity, ValidSecretIsKeptAsIs) {
    struct Case {
        std::string file;
        std::string secret;
    };
    // White space is cut from both ends only, Unicode spaces such as U+00A0 and U+3000 included,
    // and the letter case is left alone.
    const Case cases[] = {
        {upper_secret, upper_secret},
        {"  " + upper_secret + "\n", upper_secret},
        {"\t\r\n" + upper_secret + " \u00a0", upper_secret},
        {"\u3000" + upper_secret, upper_secret},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        write(dir.path / "channel-secret", c.file);
        auto secret = load_or_create_channel_secret(dir.path);
        ASSERT_TRUE(secret) << secret.error().message;
        EXPECT_EQ(*secret, c.secret);
        EXPECT_EQ(read(dir.path / "channel-secret"), c.file);
    }
}

TEST(Identity, InvalidSecretIsReplaced) {
    // The digit U+0661 takes two bytes in UTF-8, so 62 + 2 gives 64 bytes: a length check passes
    // and only a check of the characters refuses it. The space in the middle is not at an end, so
    // trimming leaves 65 bytes.
    const std::string cases[] = {
        "",
        upper_secret.substr(0, 63),
        upper_secret + "a",
        upper_secret.substr(0, 63) + "g",
        upper_secret.substr(0, 62) + "\u0661",  // a non-ASCII digit
        upper_secret.substr(0, 32) + " " + upper_secret.substr(0, 32),
        std::string("\xff\xfe") + upper_secret,  // not UTF-8
    };
    for (const auto& file : cases) {
        SCOPED_TRACE(file);
        TempDir dir;
        write(dir.path / "channel-secret", file);
        auto secret = load_or_create_channel_secret(dir.path);
        ASSERT_TRUE(secret) << secret.error().message;
        EXPECT_TRUE(lower_hex64(*secret));
        EXPECT_EQ(read(dir.path / "channel-secret"), *secret);
    }
}

TEST(Identity, CreatedSecretIsOwnerOnlyAndStable) {
    TempDir dir;
    // Neither level exists yet, so the call has to create both.
    const auto folder = dir.path / "a" / "com.brivol.app";
    auto first = load_or_create_channel_secret(folder);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(lower_hex64(*first));
    const auto file = folder / "channel-secret";
    EXPECT_EQ(read(file), *first);  // no line end
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that `st_mode` also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind

    auto second = load_or_create_channel_secret(folder);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);

    // With the file gone, the same folder must give another secret, which a value derived from the
    // path would not.
    std::filesystem::remove(file);
    auto third = load_or_create_channel_secret(folder);
    ASSERT_TRUE(third);
    EXPECT_NE(*third, *first);
}

TEST(Identity, ValidSecretWithALooserModeIsMadeOwnerOnly) {
    TempDir dir;
    const auto file = dir.path / "channel-secret";
    write(file, upper_secret + "\n");
    // Set explicitly, since the mode that `write` leaves depends on the umask.
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(0644));
    EXPECT_EQ(load_or_create_channel_secret(dir.path).value(), upper_secret);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(read(file), upper_secret + "\n");
}

// A FIFO once hung the start-up and a link to /dev/zero ended it; each is replaced by a new
// secret in a regular file, the link's target untouched.
TEST(Identity, SecretThatIsNoRegularFileIsReplaced) {
    TempDir dir;
    const auto file = dir.path / "channel-secret";
    write(dir.path / "elsewhere", upper_secret);
    const std::function<void()> makers[] = {
        [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
        [&] { std::filesystem::create_symlink("/dev/zero", file); },
        [&] { std::filesystem::create_symlink(dir.path / "elsewhere", file); },
    };
    for (const auto& make : makers) {
        // Removes a link itself, not its target, and is no error on the first round, when there is
        // nothing to remove.
        std::filesystem::remove(file);
        make();
        auto secret = load_or_create_channel_secret(dir.path);
        ASSERT_TRUE(secret) << secret.error().message;
        EXPECT_TRUE(lower_hex64(*secret));
        // `symlink_status` does not follow links, so a link to a regular file would fail here.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        EXPECT_EQ(read(file), *secret);
    }
    EXPECT_EQ(read(dir.path / "elsewhere"), upper_secret);
}

TEST(Identity, SecretThatIsAFolderFailsWithTheSystemError) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "channel-secret");
    auto secret = load_or_create_channel_secret(dir.path);
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error().message, "Is a directory");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              1);  // the temporary file is gone
}

TEST(Identity, FolderThatIsAFileFails) {
    TempDir dir;
    write(dir.path / "file", "x");
    auto secret = load_or_create_channel_secret(dir.path / "file");
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error().message, "Not a directory");
}

TEST(Identity, DeviceIdentifierFromMachineId) {
    std::string input = "brivol-device:0123456789abcdef0123456789abcdef";
    std::array<unsigned char, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    std::string expected;
    for (unsigned char b : digest) {
        static constexpr char hex[] = "0123456789abcdef";
        // High half first: 0xaf gives `a`, then `f`.
        expected += hex[b >> 4];
        expected += hex[b & 15];
    }
    struct Case {
        std::string machine_id;
        std::optional<std::string> id;
    };
    // The id is trimmed and lowered before hashing, so three spellings share one digest, and one
    // that is blank after trimming gives nothing rather than the digest of the bare prefix.
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef", expected},
        {"0123456789abcdef0123456789abcdef\n", expected},
        {"  0123456789ABCDEF0123456789ABCDEF \n", expected},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine_id);
        EXPECT_EQ(device_id_from_machine_id(c.machine_id), c.id);
    }
}

TEST(Identity, DeviceIdentifierFileFallback) {
    TempDir dir;
    write(dir.path / "second", "abc\n");
    write(dir.path / "empty", "");
    const auto expected = device_id_from_machine_id("abc");
    ASSERT_TRUE(expected);
    struct Case {
        std::vector<std::filesystem::path> paths;
        std::optional<std::string> id;
    };
    // A missing file and an empty one both pass the search on to the next path.
    const Case cases[] = {
        {{dir.path / "missing", dir.path / "second"}, expected},
        {{dir.path / "empty", dir.path / "second"}, expected},
        {{dir.path / "missing", dir.path / "also-missing"}, std::nullopt},
        {{dir.path / "empty"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_device_id(c.paths), c.id);
}

TEST(Identity, DeviceIdentifierIsComputedOnce) {
    const auto& first = compute_device_id();
    const auto& second = compute_device_id();
    // Equal addresses, not just equal values, show that one stored result is handed out. It may be
    // empty on a machine without an id.
    EXPECT_EQ(&first, &second);
    if (first) {
        EXPECT_TRUE(lower_hex64(*first));
    }
}
