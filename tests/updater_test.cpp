/*
 * Tests the updater from version comparison up to a program that really replaces itself and
 * restarts. The tests that use a feed share one path: a TestKey signs the package bytes,
 * manifest() wraps version, address and signature in JSON, the fake server serves it, and an
 * Updater or a shell built from config_for() reads it back. Replies set on the feed stay until
 * they are set again, so the order of steps inside a test matters. The last two tests run a copy
 * of a helper program in a child process, because a successful install replaces the running
 * program.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/startup.hpp"
#include "platform/c_handle.hpp"
#include "platform/files.hpp"
#include "shell/headless_host.hpp"
#include "support/http_fake.hpp"
#include "support/processes.hpp"
#include "support/support.hpp"
#include "text.hpp"
#include "updater.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

// A minisign key pair made for the test, and the signatures it makes.
class TestKey {
public:
    // The random 8-byte id goes into the public key and into each signature. Two TestKeys
    // therefore differ in id as well as in key, which lets a signature by another key be reported
    // as such.
    TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
        id_.resize(8);
        RAND_bytes(reinterpret_cast<unsigned char*>(id_.data()), 8);
    }
    // Base64 of the public-key file.
    std::string public_key() const {
        std::string raw(32, '\0');
        // The size is read as well as written: on entry it must give the room in the buffer, 32
        // bytes for an Ed25519 key.
        std::size_t size = 32;
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &size);
        // There are two layers of Base64. The inner one encodes 2 + 8 + 32 = 42 bytes (algorithm,
        // id, key) as the second line of the key file; the outer one encodes that whole file.
        return base64_encode("untrusted comment: minisign public key\n" +
                             base64_encode("Ed" + id_ + raw) + "\n");
    }
    // Base64 of the signature file of `data`.
    std::string sign(std::string_view data, std::string_view trusted = "timestamp:1 file:brivol",
                     std::string_view algorithm = "ED") const {
        unsigned char digest[64];
        unsigned int size = 0;
        EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr);
        // "ED" signs the 64-byte BLAKE2b digest of the data; another algorithm name, such as "Ed",
        // signs the data itself. The name is also written into the signature, so the reader can
        // tell which was done.
        const std::string signature = raw_sign(
            algorithm == "ED" ? std::string_view(reinterpret_cast<char*>(digest), size) : data);
        // The second signature covers the first one followed by the trusted comment, without its
        // label or line end. Changing the comment alone thus breaks this signature and leaves the
        // package's own intact.
        const std::string global = raw_sign(signature + std::string(trusted));
        return base64_encode("untrusted comment: signature from minisign secret key\n" +
                             base64_encode(std::string(algorithm) + id_ + signature) +
                             "\ntrusted comment: " + std::string(trusted) + "\n" +
                             base64_encode(global) + "\n");
    }

private:
    // Ed25519 hashes internally, so no digest may be named at initialisation, and the message has
    // to be passed in one call rather than in pieces. The signature is 64 bytes long whatever the
    // message length.
    std::string raw_sign(std::string_view message) const {
        CHandle<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        std::string out(64, '\0');
        std::size_t size = 64;
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return out;
    }
    CHandle<EVP_PKEY, EVP_PKEY_free> key_;
    std::string id_;
};

// `notes` is inserted as raw JSON, so callers pass null or a string with its own quotes. The other
// arguments are put between quotes without escaping and must hold no quote or backslash. The
// platform is the one the tests run on, so the updater finds its package.
std::string manifest(std::string_view version, std::string_view notes, std::string_view url,
                     std::string_view signature) {
    return R"({"version":")" + std::string(version) + R"(","notes":)" + std::string(notes) +
           R"(,"pub_date":"2026-12-17T12:00:00Z","platforms":{")" + update_platform() +
           R"(":{"url":")" + std::string(url) + R"(","signature":")" + std::string(signature) +
           R"("}}})";
}

// Only the feed address and the key are replaced; the other settings stay as compiled in. The feed
// must outlive the use of the configuration, which holds just its address as text.
AppConfig config_for(const FakeHttpServer& feed, const TestKey& key) {
    AppConfig config = compiled_config();
    config.updater.endpoints = {feed.base() + "/download/latest.json"};
    config.updater.pubkey = key.public_key();
    return config;
}

// The start of the message that update_install answers on failure. The space before the colon is a
// no-break space and has to match byte for byte.
const std::string install_failed = "La mise à jour n'a pas pu s'installer\u00a0: ";

}  // namespace

TEST(Updater, VersionsCompareAsSemanticVersions) {
    struct Case {
        std::string older, newer;
    };
    // Each row holds one ordering rule. Numbers compare as numbers, so 0.1.10 follows 0.1.9 and
    // beta.11 follows beta.2. A pre-release comes before its release, a longer list of identifiers
    // after its own prefix, and a numeric identifier before an alphabetic one.
    const Case cases[] = {
        {"0.1.1", "0.1.2"},
        {"0.1.9", "0.1.10"},
        {"0.9.0", "1.0.0"},
        {"1.0.0-rc.1", "1.0.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta", "1.0.0-rc.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.older + " < " + c.newer);
        const auto a = parse_semver(c.older).value();
        const auto b = parse_semver(c.newer).value();
        EXPECT_LT(compare_semver(a, b), 0);
        // Comparing the other way round catches a comparison that gives the same sign for both
        // orders.
        EXPECT_GT(compare_semver(b, a), 0);
    }
    // Build metadata, the part after the plus sign, takes no part in the order.
    EXPECT_EQ(compare_semver(parse_semver("1.2.3+a").value(), parse_semver("1.2.3+b").value()), 0);
}

TEST(Updater, ProgressIsSentWhenTheWholePercentageChanges) {
    struct Case {
        std::string name;
        std::vector<std::uint64_t> pieces;
        std::optional<std::uint64_t> total;
        std::vector<unsigned> sent;
    };
    std::vector<unsigned> every;
    for (unsigned p = 0; p <= 100; ++p) every.push_back(p);
    // Pieces add up: 300, 600, 900 and 1000 of 1000 give 30, 60, 90 and 100. One byte at a time,
    // the first nine bytes are all 0 %, sent once. Past the announced length the value stays at
    // 100 and is not sent again. In the last two rows the received size times 100 does not fit in
    // 64 bits; the final 10 is that product held at UINT64_MAX, divided by a tenth of it.
    const Case cases[] = {
        {"pieces of 300", {300, 300, 300, 100}, 1000, {30, 60, 90, 100}},
        {"one byte at a time", std::vector<std::uint64_t>(1000, 1), 1000, every},
        {"no announced length", {500, 500}, std::nullopt, {}},
        {"announced zero", {500, 500}, 0, {}},
        {"first piece at zero", {1, 1}, 1000, {0}},
        {"more than announced", {1000, 500, 500}, 1000, {100}},
        {"past 64 bits, total smaller", {UINT64_MAX / 50}, 1000, {100}},
        {"past 64 bits, total larger", {UINT64_MAX / 50}, UINT64_MAX / 10, {10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The progress object remembers what it has received and sent, so each case needs a new
        // one.
        UpdateProgress progress;
        std::vector<unsigned> sent;
        for (auto piece : c.pieces)
            if (auto p = progress.add(piece, c.total))
                sent.push_back(*p);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(Updater, SignaturesAreChecked) {
    const TestKey key;
    const TestKey other;
    const std::string package = "the new program";
    EXPECT_TRUE(verify_minisign(package, key.public_key(), key.sign(package)));
    struct Case {
        std::string name;
        std::string data, public_key, signature, error;
    };
    const std::string good = key.sign(package);
    // The outer Base64 is taken off to edit the trusted comment in plain text. The package
    // signature stays valid, so only the signature over the comment can fail.
    auto decoded = base64_decode(good).value();
    decoded.replace(decoded.find("timestamp:1"), 11, "timestamp:2");
    // Each row spoils one thing and expects the message for exactly that. The legacy row is
    // correctly signed by the right key, and is refused for its kind alone.
    const Case cases[] = {
        {"tampered package", package + "!", key.public_key(), good,
         "the package signature does not match"},
        {"another key", package, key.public_key(), other.sign(package),
         "the package was signed with another key"},
        {"tampered trusted comment", package, key.public_key(), base64_encode(decoded),
         "the trusted comment of the package signature does not match"},
        {"legacy signature of the whole file", package, key.public_key(),
         key.sign(package, "t", "Ed"), "the package signature does not sign a BLAKE2b-512 digest"},
        {"not Base64", package, key.public_key(), "%%%", "the package signature is not Base64"},
        {"not a signature", package, key.public_key(), base64_encode("hello\n"),
         "the package signature is not a minisign signature"},
        {"not a key", package, base64_encode("x\ny\n"), good,
         "the update public key is not a minisign public key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verify_minisign(c.data, c.public_key, c.signature), Error{c.error});
    }
}

TEST(Updater, CheckReadsTheFeed) {
    const TestKey key;
    FakeHttpServer feed;
    const auto config = config_for(feed, key);
    // The path names no file; these cases only check the feed and install nothing.
    auto updater = Updater::make(config, "/nonexistent/brivol").value();
    struct Case {
        std::string name;
        FakeHttpServer::Reply reply;
        // Three outcomes: a version when the feed has a newer one, an empty optional when it has
        // nothing newer, and an error when the feed cannot be used.
        Result<std::optional<std::string>> version;
    };
    const std::string url = feed.base() + "/brivol";
    // The expected answers take the running version to be 0.1.1. The signature is just "s",
    // because a check reports a release without verifying its package. The version is compared
    // before the package entry is examined: without a package for this platform, 9.0.0 is an error
    // but 0.1.1 is simply nothing newer.
    const Case cases[] = {
        {"same version",
         {200, manifest("0.1.1", "null", url, "s"), "application/json"},
         std::optional<std::string>()},
        {"older",
         {200, manifest("0.1.0", "null", url, "s"), "application/json"},
         std::optional<std::string>()},
        {"pre-release of the same",
         {200, manifest("0.1.1-rc.1", "null", url, "s")},
         std::optional<std::string>()},
        {"newer",
         {200, manifest("0.2.0", R"("Nouveautés")", url, "s")},
         std::optional<std::string>("0.2.0")},
        {"not found",
         {404, "no"},
         Error{"the update feed " + config.updater.endpoints[0] + " answered with status 404"}},
        {"not JSON",
         {200, "<html>"},
         Error{"the release manifest is not valid JSON: expected value at line 1 column 1"}},
        {"bad version",
         {200, manifest("v2", "null", url, "s")},
         Error{"the release version v2 is not a semantic version"}},
        {"no package for us",
         {200, R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"},
         Error{"the release manifest has no package for " + update_platform()}},
        // Without a package for us, a release that is not newer is still nothing newer.
        {"no package for us, not newer",
         {200, R"({"version":"0.1.1","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"},
         std::optional<std::string>()},
        {"no platforms, older", {200, R"({"version":"0.0.9"})"}, std::optional<std::string>()},
        {"package without a url, not newer",
         {200, R"({"version":"0.1.0","platforms":{")" + update_platform() + R"(":{}}})"},
         std::optional<std::string>()},
        {"package without a url, newer",
         {200, R"({"version":"0.2.0","platforms":{")" + update_platform() + R"(":{}}})"},
         Error{"the package for " + update_platform() + " has no url or no signature"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same updater is used for every row, so each check has to fetch the feed again to see
        // the new reply.
        feed.set("/download/latest.json", c.reply);
        auto found = updater.check();
        if (!c.version) {
            // An unexpected success becomes an empty error, so the comparison fails with a
            // readable message instead of asking a successful result for its error.
            EXPECT_EQ(found.has_value() ? Error{} : found.error(), c.version.error());
            continue;
        }
        ASSERT_TRUE(found) << found.error().message;
        EXPECT_EQ(found->has_value() ? std::optional<std::string>((*found)->version)
                                     : std::optional<std::string>(),
                  *c.version);
    }
}

TEST(Updater, CommandsAnswerFromTheFeed) {
    const TestKey key;
    FakeHttpServer feed;
    TempDir dir;
    HeadlessShell shell(AppContext{config_for(feed, key), nullptr}, dir.path);
    install_app(shell);
    ASSERT_TRUE(shell.host().start());
    // Sends a command with an empty object as arguments and waits for its answer, so that each
    // reply set on the feed is used up before the next one is set.
    const auto call = [&](std::string name) {
        return wait(shell.call(std::move(name), json::BufferedValue(json::Object{})));
    };
    const std::string package = "new program";
    feed.set("/brivol", {200, package, "application/octet-stream"});
    const std::string url = feed.base() + "/brivol";

    feed.set("/download/latest.json", {200, manifest("0.1.1", "null", url, key.sign(package))});
    EXPECT_EQ(call("update_check"), (Answer{true, "null"}));
    EXPECT_EQ(call("update_install"), (Answer{true, "null"}));
    // With nothing newer, the install must stop after reading the manifest. This has to be looked
    // at here, before the later steps fetch /brivol.
    for (const auto& seen : feed.seen()) EXPECT_EQ(seen.target, "/download/latest.json");

    feed.set("/download/latest.json", {200, manifest("0.2.0", "null", url, key.sign(package))});
    EXPECT_EQ(call("update_check"), (Answer{true, R"({"version":"0.2.0","notes":null})"}));
    feed.set("/download/latest.json",
             {200, manifest("0.2.0", R"("Plus rapide")", url, key.sign(package))});
    EXPECT_EQ(call("update_check"), (Answer{true, R"({"version":"0.2.0","notes":"Plus rapide"})"}));

    // A tampered package is refused before anything is written: the running test stays as it is.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // The write time is taken before the first install that gets as far as a download, and
    // compared after both failures.
    const auto before = std::filesystem::last_write_time(self);
    // The manifest still carries the signature of the untouched package, so the added "!" makes
    // the signature fail.
    feed.set("/brivol", {200, package + "!", "application/octet-stream"});
    EXPECT_EQ(call("update_install"),
              (Answer{false, "\"" + install_failed + "the package signature does not match\""}));
    feed.set("/brivol", {500, "", "text/plain"});
    EXPECT_EQ(
        call("update_install"),
        (Answer{false, "\"" + install_failed + "the package download failed with status 500\""}));
    EXPECT_EQ(std::filesystem::last_write_time(self), before);
    // The package streamed beside the executable went with each failure.
    const std::string temporary = "." + self.filename().string() + ".";
    // Temporary files are named with a dot, the executable's name and another dot, so a search for
    // that prefix finds leftovers without knowing the rest of the name.
    for (const auto& entry : std::filesystem::directory_iterator(self.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(temporary)) << entry.path();

    // A failed check answers with the feed's error as it is, without the prefix that a failed
    // install puts before it.
    feed.set("/download/latest.json", {503, ""});
    EXPECT_EQ(call("update_check"),
              (Answer{false, "\"the update feed " + feed.base() +
                                 "/download/latest.json answered with status 503\""}));
}

namespace {

// The permission bits of the temporary files beside `executable`, as each piece of a download
// finds them.
struct TemporaryModes {
    std::filesystem::path executable;
    std::vector<std::filesystem::perms> seen;
    // Lists the folder anew at each call. It finds files by the temporary name's prefix, so it
    // needs no help from the updater.
    std::vector<std::filesystem::perms> now() const {
        std::vector<std::filesystem::perms> modes;
        const std::string prefix = "." + executable.filename().string() + ".";
        for (const auto& entry : std::filesystem::directory_iterator(executable.parent_path()))
            if (entry.path().filename().string().starts_with(prefix))
                modes.push_back(entry.status().permissions());
        return modes;
    }
    // Adds the modes of this moment to `seen`. It has to be called while a download runs, since
    // the temporary file is gone afterwards.
    void look() {
        for (const auto mode : now()) seen.push_back(mode);
    }
    // Counts the files present now, not those in `seen`; zero after an install means that nothing
    // was left behind.
    std::size_t left() const { return now().size(); }
};

}  // namespace

// The package is readable and writable by its owner only until its signature holds; only then
// does it take the executable's mode, with the rename.
TEST(Updater, PackageIsOwnerOnlyUntilItsSignatureHolds) {
    const TestKey key;
    FakeHttpServer feed;
    TempDir dir;
    const std::string package = "#!/bin/sh\necho new\n" + std::string(300000, '#');
    feed.set("/brivol", {200, package, "application/octet-stream"});
    struct Case {
        std::string name;
        // What the signature is made over. The server sends the same package in both cases, so
        // signing it with an extra "!" stands for a package changed on its way.
        std::string signed_bytes;
        Result<void> result;
        std::string after;  // the executable's content
    };
    const Case cases[] = {
        {"signed", package, {}, package},
        {"tampered", package + "!", Error{"the package signature does not match"}, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto executable = dir.path / "brivol";
        // Each round puts back the old content and mode, because the signed case leaves the new
        // package in this place.
        write_file(executable, "old").value();
        std::filesystem::permissions(executable, std::filesystem::perms(0755));
        feed.set("/download/latest.json", {200, manifest("0.2.0", "null", feed.base() + "/brivol",
                                                         key.sign(c.signed_bytes))});
        auto updater = Updater::make(config_for(feed, key), executable).value();
        const auto release = updater.check().value().value();
        TemporaryModes modes{executable, {}};
        // The callback ignores its progress values; it serves only as a moment at which the
        // temporary file exists.
        EXPECT_EQ(updater.download_and_install(release, [&](auto, auto) { modes.look(); }),
                  c.result);
        // Without this, a callback that found no file would leave the next loop empty and the test
        // would pass without checking a mode.
        ASSERT_FALSE(modes.seen.empty());
        for (const auto mode : modes.seen) EXPECT_EQ(mode, std::filesystem::perms(0600));
        EXPECT_EQ(read_file(executable, 1 << 20).value(), c.after);
        // After the signed case this is the mode the new file took over from the old one; after
        // the tampered case it is the old file's own, never changed.
        EXPECT_EQ(std::filesystem::status(executable).permissions(), std::filesystem::perms(0755));
        EXPECT_EQ(modes.left(), 0u);
    }
}

// No total limit, but a download that receives nothing for the stall limit fails, whether the
// feed never answers or stops in the middle of the package; nothing is installed.
TEST(Updater, DownloadThatReceivesNothingFails) {
    const TestKey key;
    FakeHttpServer feed;
    SilentHttpServer silent;
    TempDir dir;
    const std::string package(100000, 'p');
    feed.set("/stops", {200, package, "application/octet-stream", {}, true, 1000, true});
    const std::string urls[] = {silent.base() + "/brivol", feed.base() + "/stops"};
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        const auto executable = dir.path / "brivol";
        write_file(executable, "old").value();
        // The manifest comes from the working feed in both rounds and its signature matches the
        // package, so the stalled download is the only thing that can fail.
        feed.set("/download/latest.json", {200, manifest("0.2.0", "null", url, key.sign(package))});
        auto updater = Updater::make(config_for(feed, key), executable).value();
        // Shortened so that each round ends after about a second of silence; the expected message
        // quotes this limit.
        updater.set_stall_limit(std::chrono::seconds(1));
        // The first value() is the check's result and the second the release in it; the feed
        // offers 0.2.0, so both are present.
        const auto release = updater.check().value().value();
        EXPECT_EQ(updater.download_and_install(release, [](auto, auto) {}),
                  Error{"the package download failed: nothing arrived for 1 s"});
        EXPECT_EQ(read_file(executable, 1 << 20).value(), "old");
        EXPECT_EQ((TemporaryModes{executable, {}}.left()), 0u);
    }
}

namespace {

// A folder that any user may write into, removed at the end: beside the test's home, which only
// its owner may enter.
struct SharedDir : TempDir {
    // Relies on BRIVOL_TEST_HOME, which the test program's main sets before any test runs; without
    // it getenv would return null.
    SharedDir() : TempDir(std::filesystem::path(std::getenv("BRIVOL_TEST_HOME")).parent_path()) {
        std::filesystem::permissions(path, std::filesystem::perms(0777));
    }
};

using ChildRun = brivol::testing_support::ChildOutput;

// Runs `program` with the feed and key, as an unprivileged user when the tests run as root.
ChildRun run_child(const std::filesystem::path& program, const std::string& feed,
                   const std::string& key) {
    int out[2];
    // Both pipe ends close on exec, but the copy that dup2 puts on descriptor 1 does not inherit
    // that flag. Standard output therefore survives the exec here and the later restart, and the
    // new program's output arrives through the same pipe.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        // Root is not held back by permission bits, so the unwritable folder would refuse it
        // nothing. Groups go first and the user last, because after setuid the process may no
        // longer change its groups. Exit codes 126 and 127 differ from the 2, 3 and 4 that the
        // helper program returns.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        const char* argv[] = {program.c_str(), feed.c_str(), key.c_str(), nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's own write end had to be closed first: the pipe reaches its end only when no
    // process holds it open for writing.
    return read_until_end(out[0], pid);
}

}  // namespace

TEST(Updater, InstallReplacesTheExecutableAndRestarts) {
    const TestKey key;
    FakeHttpServer feed;
    SharedDir dir;
    const auto program = dir.path / "brivol";
    // The child replaces its own file, so it runs from a copy and the built helper stays usable
    // for other tests.
    std::filesystem::copy_file(BRIVOL_UPDATE_CHILD, program);
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    // The new release: a program that says it runs, with the arguments it was given.
    const std::string package = "#!/bin/sh\necho \"restarted $*\"\n";
    // The filler is a shell comment: it makes the package large enough for progress to be worth
    // following without changing what the script does.
    std::string big = package + "#" + std::string(200000, 'x') + "\n";
    feed.set("/brivol", {200, big, "application/octet-stream"});
    feed.set("/download/latest.json",
             {200, manifest("0.2.0", "null", feed.base() + "/brivol", key.sign(big))});
    const std::string endpoint = feed.base() + "/download/latest.json";

    const auto run = run_child(program, endpoint, key.public_key());
    // The helper itself returns only 2, 3 or 4, so exit code 0 can come only from the script that
    // took its place.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_EQ(read_file(program, 1 << 20).value(), big);
    EXPECT_EQ(std::filesystem::status(program).permissions(), std::filesystem::perms(0755));
    // Progress: whole percentages, each once, rising to 100; then the new program.
    std::vector<int> percents;
    std::istringstream lines(run.output);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        // The payload follows the six characters of "event ", so "event 42" gives 42.
        if (line.starts_with("event "))
            percents.push_back(std::stoi(line.substr(6)));
        last = line;
    }
    ASSERT_FALSE(percents.empty()) << run.output;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // In a sorted list equal values stand side by side, so finding no equal neighbours proves that
    // each percentage was sent once.
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
    EXPECT_EQ(percents.back(), 100);
    // The script prints its arguments joined by spaces, which shows that the restart passed on the
    // same address and key, in the same order. Being the last line, it also comes after all
    // progress.
    EXPECT_EQ(last, "restarted " + endpoint + " " + key.public_key());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(entry.path(), program);  // no temporary file left beside it
}

TEST(Updater, UnwritableFolderChangesNothing) {
    const TestKey key;
    FakeHttpServer feed;
    SharedDir dir;
    // A folder inside the shared one, so that it can be closed to writing while the way to it
    // stays open.
    const auto folder = dir.path / "bin";
    std::filesystem::create_directory(folder);
    const auto program = folder / "brivol";
    std::filesystem::copy_file(BRIVOL_UPDATE_CHILD, program);
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    // This comes after the copy, since a folder without write permission takes no new entries. The
    // program in it can still be read and run.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    const auto before = read_file(program, 1 << 30).value();
    const std::string package = "#!/bin/sh\necho restarted\n";
    feed.set("/brivol", {200, package, "application/octet-stream"});
    feed.set("/download/latest.json",
             {200, manifest("0.2.0", "null", feed.base() + "/brivol", key.sign(package))});

    const auto run = run_child(program, feed.base() + "/download/latest.json", key.public_key());
    // Code 3 means that the command answered and the program was still the old one; a restart
    // would have ended with the script's 0.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) << run.output;
    EXPECT_NE(
        run.output.find("answer error \"" + install_failed + "cannot replace the executable in " +
                        folder.string() + ": Permission denied\""),
        std::string::npos)
        << run.output;
    // Compared as a plain truth value, so that a failure does not print two whole executables.
    EXPECT_TRUE(read_file(program, 1 << 30).value() == before);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    // The one entry is the program itself, so no temporary file was left in the folder.
    EXPECT_EQ(entries, 1u);
}
