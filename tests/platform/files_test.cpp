/*
 * Checks the file layer against real files: capped and piecewise reads, the refusal of whatever is
 * no regular file, atomic replacement, tightened modes and the clean-up of leftovers. Each test
 * plants files, links or fifos in its own temporary directory, then checks the returned result and
 * what the disk holds afterwards. An AtomicFile goes through create, write and commit; up to the
 * commit the target path keeps its old content. Several expected messages are the system's own
 * English error texts, so they depend on the C library and the locale.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/files.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    // lstat reports on a link itself, not on its target. Zeroed first, so a failed call yields
    // mode 0 instead of stray bytes.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    // Drops the file type bits: a regular file's 0100600 becomes 0600, while setuid, setgid and
    // sticky bits would still show.
    return info.st_mode & 07777;
}

}  // namespace

TEST(Files, ReadsRegularFilesWithinTheirCap) {
    TempDir dir;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(dir.path / "ten", std::ios::binary) << "0123456789";
    // The cap is inclusive: ten bytes pass a cap of 10, and a cap of 9 gives an error, not the
    // first nine bytes.
    EXPECT_EQ(read_file(dir.path / "ten", 10).value(), "0123456789");
    EXPECT_EQ(read_file(dir.path / "ten", 9).error().message, "file too large");
    EXPECT_EQ(read_file(dir.path / "missing", 10).error().message, "No such file or directory");
}

// Each of these once hung or ended the start-up, or read whatever a link pointed at.
TEST(Files, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    // No writer ever opens this fifo, so a plain blocking open for reading would wait for ever.
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path / "zero");
    fs::create_directory(dir.path / "folder");
    std::ofstream(dir.path / "target") << "secret";
    fs::create_symlink(dir.path / "target", dir.path / "link");
    struct Case {
        fs::path path;
        Links links;
        std::string error;
    };
    // With Refuse, a link fails as a link whatever it points at; with Follow, the type of its
    // target decides. So "zero" gives two different errors, while the fifo gives the same one both
    // ways.
    const Case cases[] = {
        {dir.path / "fifo", Links::Refuse, "not a regular file"},
        {dir.path / "fifo", Links::Follow, "not a regular file"},
        {dir.path / "zero", Links::Refuse, "Too many levels of symbolic links"},
        {dir.path / "zero", Links::Follow, "not a regular file"},
        {"/dev/null", Links::Follow, "not a regular file"},
        {dir.path / "folder", Links::Refuse, "not a regular file"},
        {dir.path / "link", Links::Refuse, "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // /dev/zero has no end, so reading up to the cap would report a file too large; the
        // expected message shows that the type is what refuses it.
        auto read = read_file(c.path, 1 << 20, c.links);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.error);
    }
    EXPECT_EQ(read_file(dir.path / "link", 100, Links::Follow).value(), "secret");
}

TEST(Files, AtomicWriteReplacesALinkInsteadOfFollowingIt) {
    TempDir dir;
    std::ofstream(dir.path / "target") << "keep";
    fs::create_symlink(dir.path / "target", dir.path / "file");
    ASSERT_TRUE(write_file_atomic(dir.path / "file", "new", 0600));
    EXPECT_FALSE(fs::is_symlink(dir.path / "file"));
    EXPECT_EQ(read_file(dir.path / "file", 100).value(), "new");
    EXPECT_EQ(read_file(dir.path / "target", 100).value(), "keep");
    EXPECT_EQ(mode_of(dir.path / "file"), 0600u);
    // Only "file" and "target" remain: a temporary file left behind would make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST(Files, RestrictModeKeepsTheContent) {
    TempDir dir;
    const auto file = dir.path / "secret";
    std::ofstream(file) << "abc";
    struct Case {
        mode_t before, after;
    };
    // The mode given is a mask, not a value to set: 0700 & 0600 is 0600, but 0400 & 0600 stays
    // 0400, so no permission is ever added.
    const Case cases[] = {{0644, 0600}, {0666, 0600}, {0600, 0600}, {0400, 0400}, {0700, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        fs::permissions(file, static_cast<fs::perms>(c.before));
        ASSERT_TRUE(restrict_mode(file, 0600));
        EXPECT_EQ(mode_of(file), c.after);
        EXPECT_EQ(read_file(file, 100).value(), "abc");
    }
    fs::create_symlink(file, dir.path / "link");
    // Wider than 0600 again, so that a call following the link would visibly change it.
    fs::permissions(file, static_cast<fs::perms>(0644));
    EXPECT_FALSE(restrict_mode(dir.path / "link", 0600));
    EXPECT_EQ(mode_of(file), 0644u);  // a link's target is not touched
}

TEST(Files, AtomicFileWrittenInPieces) {
    TempDir dir;
    const auto path = dir.path / "file";
    std::ofstream(path) << "old";
    // Counts afresh at each call, since a directory iterator is used up by one pass.
    const auto entries = [&] {
        return std::distance(fs::directory_iterator(dir.path), fs::directory_iterator());
    };
    {
        auto file = AtomicFile::create(path, 0640).value();
        ASSERT_TRUE(file.write("ab"));
        ASSERT_TRUE(file.write("cd"));
        std::string back;
        // Pieces may come in any size, so they are appended; only their sum is compared.
        ASSERT_TRUE(file.read_back([&](std::string_view piece) { back += piece; }));
        EXPECT_EQ(back, "abcd");
        EXPECT_EQ(read_file(path, 100).value(), "old");
    }
    // Dropped before its commit: the file is as it was, nothing beside it.
    EXPECT_EQ(read_file(path, 100).value(), "old");
    EXPECT_EQ(entries(), 1);
    auto file = AtomicFile::create(path, 0640).value();
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(read_file(path, 100).value(), "new");
    // The mode comes from create, not from the file that was replaced.
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(entries(), 1);
}

TEST(Files, ANewFileNeverTakesTheNameOfAnother) {
    TempDir dir;
    const auto path = dir.path / "cri.mp3";
    // Both are created while the name is still free, so only the check made at commit_new can tell
    // the second that it came too late.
    auto first = AtomicFile::create(path, 0644).value();
    auto second = AtomicFile::create(path, 0644).value();
    ASSERT_TRUE(first.write("first"));
    ASSERT_TRUE(second.write("second"));
    ASSERT_TRUE(first.commit_new());
    auto refused = second.commit_new();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "File exists");
    EXPECT_EQ(read_file(path, 100).value(), "first");
    // A link holds its name too.
    fs::create_symlink(path, dir.path / "link.mp3");
    auto over_link = AtomicFile::create(dir.path / "link.mp3", 0644).value();
    EXPECT_FALSE(over_link.commit_new());
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.mp3"));
}

TEST(Files, ReadsAFileInPiecesUntilOneIsRefused) {
    TempDir dir;
    std::string bytes(150000, 'a');
    // A mark every 1000 bytes makes a shifted piece visible, which a run of one letter would hide.
    for (std::size_t i = 0; i < bytes.size(); i += 1000) bytes[i] = 'b';
    std::ofstream(dir.path / "file", std::ios::binary) << bytes;
    std::string back;
    ASSERT_TRUE(read_file_pieces(dir.path / "file", Links::Refuse, [&](std::string_view piece) {
        back += piece;
        return Result<void>{};
    }));
    EXPECT_EQ(back, bytes);
    int pieces = 0;
    // The callback's error ends the reading and comes back unchanged; the count shows that no
    // further piece is handed over.
    auto stopped = read_file_pieces(dir.path / "file", Links::Refuse, [&](std::string_view) {
        ++pieces;
        return Result<void>{Error{"disque plein"}};
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "disque plein");
    EXPECT_EQ(pieces, 1);
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    auto fifo = read_file_pieces(dir.path / "fifo", Links::Follow,
                                 [](std::string_view) { return Result<void>{}; });
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().message, "not a regular file");
}

// What a killed atomic write left is removed; a live write's file, links, folders and names
// that only look alike stay.
TEST(Files, LeftoversOfAtomicWritesAreRemoved) {
    TempDir dir;
    // Receives the name of the file that was being written, so ".tts.json.Ab12Cd" is asked about
    // as "tts.json".
    const auto ours = [](std::string_view name) {
        return name == "tts.json" || name == "coach-window.json";
    };
    struct Case {
        std::string name;
        bool removed;
    };
    // A leftover is a dot, a name the predicate accepts, a dot and exactly six letters or digits.
    // "Ab12C" has five, "Ab12Cde" seven and "Ab-2Cd" a hyphen; ".notes.txt.Ab12Cd" has the right
    // shape but a name that is not accepted.
    const Case cases[] = {
        {".tts.json.Ab12Cd", true},
        {".tts.json.zzzzzz", true},
        {".coach-window.json.000000", true},
        {"tts.json", false},
        {".tts.json", false},
        {"tts.json.Ab12Cd", false},
        {".tts.json.Ab12C", false},
        {".tts.json.Ab12Cde", false},
        {".tts.json.Ab-2Cd", false},
        {".tts.json.Ab12Cd.bak", false},
        {".tts.jsonAb12Cd", false},
        {".notes.txt.Ab12Cd", false},
        {"..Ab12Cd", false},
    };
    for (const auto& c : cases) std::ofstream(dir.path / c.name) << "x";
    std::ofstream(dir.path / "target") << "keep";
    // "Linked" and "Folder" have six letters, so both names match the pattern and only their type
    // keeps them.
    fs::create_symlink(dir.path / "target", dir.path / ".tts.json.Linked");
    fs::create_directory(dir.path / ".tts.json.Folder");
    // A write under way holds its file.
    auto live = AtomicFile::create(dir.path / "coach-window.json", 0600).value();
    ASSERT_TRUE(live.write("{}"));

    // The three cases marked as removed; the live write's temporary file is neither counted nor
    // deleted.
    EXPECT_EQ(remove_atomic_leftovers(dir.path, ours), 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(dir.path / c.name), !c.removed);
    }
    EXPECT_TRUE(fs::is_symlink(dir.path / ".tts.json.Linked"));
    EXPECT_EQ(read_file(dir.path / "target", 100).value(), "keep");
    EXPECT_TRUE(fs::is_directory(dir.path / ".tts.json.Folder"));
    // Succeeds only if the clean-up left the temporary file in place.
    ASSERT_TRUE(live.commit());
    EXPECT_EQ(read_file(dir.path / "coach-window.json", 100).value(), "{}");
    // A missing directory counts as nothing to remove.
    EXPECT_EQ(remove_atomic_leftovers(dir.path / "missing", ours), 0u);
}
