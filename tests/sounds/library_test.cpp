/*
 * Checks the sound library against real temporary folders: which names it accepts, and how it
 * lists, reads, deletes, checks, imports and stores files. Failures are mostly compared by their
 * full message, because that text tells a refused name from a missing file or a system error. One
 * test adds an audio thread and compares pointers to see whether a sound comes from the cache or
 * must be read again. Interrupted imports run in a forked child under a file size limit, and the
 * parent then inspects the folder they share.
 */
#include "sounds/library.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "platform/files.hpp"
#include "support/audio_support.hpp"
#include "support/processes.hpp"
#include "support/support.hpp"

namespace brivol {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Replaces any earlier content. The stream is a temporary that closes at the end of the statement,
// so the next line can already read the whole file.
void touch(const fs::path& path, std::string_view content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(Sounds, SoundFileNames) {
    // Only the last extension counts, in any case: a.b.wav passes and cri.mp3.txt does not. The
    // bare .mp3 passes too, although std::filesystem sees no extension in such a name.
    const std::pair<const char*, bool> cases[] = {
        {"cri.mp3", true}, {"Cri.MP3", true}, {"a.b.wav", true},      {"x.Ogg", true},
        {"x.flac", true},  {".mp3", true},    {"cri.m4a", false},     {"cri", false},
        {"cri.", false},   {"mp3", false},    {"cri.mp3.txt", false},
    };
    for (const auto& [name, sound] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_sound_file_name(name), sound);
    }
}

TEST(Sounds, InvalidNamesAreNotFoundWithoutTouchingTheDisk) {
    TempDir dir;
    // Reading and deleting are stricter than the file name test above: a leading dot is refused
    // here even with a sound extension. The last name needs its explicit length of 8, or the
    // string would stop at the NUL and become just "cr".
    const std::string cases[] = {
        "",
        "sous/cri.mp3",
        "C:cri.mp3",
        "..\\cri.mp3",
        ".cri.mp3",
        "cri.m4a",
        "cri",
        "cri.",
        std::string("cr\0i.mp3", 8),
    };
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        auto read = sound_file_path(dir.path, name);
        ASSERT_FALSE(read);
        // The folder is empty, so a valid name would fail as well, but with the "n'existe plus"
        // text. The wording is what shows that the name itself was refused.
        EXPECT_EQ(read.error().message, "Son introuvable : " + name);
        auto deleted = delete_sound(dir.path, name);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().message, "Son introuvable : " + name);
    }
}

TEST(Sounds, ReadingASound) {
    TempDir dir;
    touch(dir.path / "Cri.MP3", "bytes");
    fs::create_directory(dir.path / "cri.wav");
    auto read = sound_file_path(dir.path, "Cri.MP3");
    ASSERT_TRUE(read);
    // The result is the content of the file, not a path.
    EXPECT_EQ(*read, "bytes");
    // The message shows the name without its last extension only, so a.b.mp3 becomes a.b. A folder
    // gets the same answer as an absent file.
    const std::pair<const char*, const char*> gone[] = {
        {"a.b.mp3", "Le son « a.b » n'existe plus."},
        {"cri.wav", "Le son « cri » n'existe plus."},
    };
    for (const auto& [name, text] : gone) {
        SCOPED_TRACE(name);
        auto missing = sound_file_path(dir.path, name);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message, text);
    }
}

TEST(Sounds, ListingOrderAndNames) {
    TempDir dir;
    // A name that is not UTF-8 is skipped, and the listing goes on past it.
    for (const char* name : {"B.mp3", "a.wav", "A.ogg", "zèbre.flac", "éclair.mp3", ".cri.mp3",
                             ".mp3", "notes.txt", "cri.m4a", "\xff\xfe.mp3"})
        touch(dir.path / name);
    // Listed by its name alone, without a check that it is a regular file. With it, 8 entries
    // remain: the ten files above less notes.txt, cri.m4a and the name that is not UTF-8.
    fs::create_directory(dir.path / "dossier.wav");
    auto sounds = list_sounds(dir.path);
    std::vector<std::string> names;
    for (const auto& s : sounds) names.push_back(s.name);
    // a.wav and A.ogg share one key: they keep the file system's order between them.
    ASSERT_EQ(names.size(), 8u);
    // The file .mp3 has nothing before its extension, so its name is empty and sorts first. Names
    // with a leading dot are listed even though sound_file_path refuses them.
    EXPECT_EQ(names[0], "");
    EXPECT_EQ(names[1], ".cri");
    EXPECT_TRUE((names[2] == "a" && names[3] == "A") || (names[2] == "A" && names[3] == "a"));
    const std::vector<std::string> rest(names.begin() + 4, names.end());
    // Case is ignored but accents are not folded: é starts with a byte above every ASCII letter,
    // so éclair comes after zèbre.
    EXPECT_EQ(rest, (std::vector<std::string>{"B", "dossier", "zèbre", "éclair"}));
    EXPECT_EQ(SoundFiles_to_json({sounds.back()}), R"([{"file":"éclair.mp3","name":"éclair"}])");
}

// What the library's output keeps is played without reading the file again, until the file's
// size or modification time changes.
TEST(Sounds, AKeptSoundIsNotReadAgain) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempDir dir;
    CoroutineLoop loop;
    const SoundLibrary library{spawn_audio_thread(), dir.path, nullptr};
    // Waits for the end of the sound and reduces the outcome to text: empty for success, the
    // error's message, or "no answer" when the time ran out.
    const auto play = [&](std::shared_ptr<StoredSound> sound) {
        auto played = within_ten_seconds(
            loop.start(play_sound(library.output, std::move(sound), 1.0f, true)));
        return played ? (*played ? std::string() : played->error().message) : "no answer";
    };
    const auto file = dir.path / "cri.wav";
    const std::string wav = lavfi_file(file, "sine=f=440:d=0.2", "-c:a pcm_s16le");
    EXPECT_EQ(kept_sound(library, "cri.wav"), nullptr);
    auto read = read_library_sound(dir.path, "cri.wav");
    ASSERT_TRUE(read);
    EXPECT_EQ(play(*read), "");
    // Compares pointers: the cache must return the very object that was played, not an equal one
    // read again.
    EXPECT_EQ(kept_sound(library, "cri.wav"), *read);
    // The same size and time with other bytes: the kept sound still answers.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Truncating in place keeps the same file, and the filler has the length of the old content,
    // so only the times still need restoring.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(wav.size(), 'x');
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts the modification time back to the nanosecond. The change time cannot be restored this
    // way, so the check below also shows that it plays no part in the match.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(kept_sound(library, "cri.wav"), *read);
    // A new time: the file is read and decoded again.
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
    EXPECT_EQ(kept_sound(library, "cri.wav"), nullptr);
    auto again = read_library_sound(dir.path, "cri.wav");
    ASSERT_TRUE(again);
    // The failure is the proof: the file now holds only x's, so a success would mean that the old
    // samples had been used.
    EXPECT_TRUE(play(*again).starts_with("Ce fichier son n'est pas lisible ("));
    for (const char* name : {"absent.wav", "../cri.wav", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kept_sound(library, name), nullptr);
    }
    fs::create_directory(dir.path / "dossier.wav");
    // Without a key a folder cannot be looked up in the cache.
    EXPECT_FALSE(sound_key(dir.path, "dossier.wav"));
    EXPECT_EQ(read_library_sound(dir.path, "dossier.wav").error().message,
              "Le son « dossier » n'existe plus.");
}

TEST(Sounds, AFolderThatCannotBeListedIsEmpty) {
    TempDir dir;
    // An absent folder gives the same empty list as an existing empty one, with no error to tell
    // them apart.
    EXPECT_TRUE(list_sounds(dir.path / "absent").empty());
    EXPECT_TRUE(list_sounds(dir.path).empty());
}

TEST(Sounds, Deleting) {
    TempDir dir;
    touch(dir.path / "cri.mp3");
    // Left empty on purpose: std::filesystem::remove would delete an empty folder, whereas
    // delete_sound must refuse it.
    fs::create_directory(dir.path / "cri.wav");
    EXPECT_TRUE(delete_sound(dir.path, "cri.mp3"));
    EXPECT_FALSE(fs::exists(dir.path / "cri.mp3"));
    // The first row deletes the same file a second time. The causes come from the standard error
    // codes, so the system's wording is not repeated here.
    const std::pair<const char*, std::string> cases[] = {
        {"cri.mp3", std::make_error_code(std::errc::no_such_file_or_directory).message()},
        {"cri.wav", std::make_error_code(std::errc::is_a_directory).message()},
    };
    for (const auto& [name, cause] : cases) {
        SCOPED_TRACE(name);
        auto deleted = delete_sound(dir.path, name);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().message, "Suppression impossible : " + cause);
    }
}

TEST(Sounds, CheckFindsMissingAndUnreadableFiles) {
    TempDir dir;
    lavfi_file(dir.path / "bip.wav", "sine=f=440:d=0.1", "-c:a pcm_s16le");
    touch(dir.path / "texte.mp3", "pas un son");
    fs::create_directory(dir.path / "dossier.ogg");
    auto problems =
        check_sounds(dir.path, {"bip.wav", "texte.mp3", "absent.mp3", "dossier.ogg", "../x.mp3"});
    // Names keep the order in which they were asked. A folder and an invalid name count as
    // missing; unreadable is for a file that is there but cannot be decoded.
    EXPECT_EQ(problems.missing,
              (std::vector<std::string>{"absent.mp3", "dossier.ogg", "../x.mp3"}));
    EXPECT_EQ(problems.unreadable, std::vector<std::string>{"texte.mp3"});
    EXPECT_EQ(SoundProblem_to_json(problems),
              R"({"missing":["absent.mp3","dossier.ogg","../x.mp3"],"unreadable":["texte.mp3"]})");
}

// Shows everything in the folder, including temporary files that list_sounds leaves out. Sorting
// is needed because directory_iterator promises no order.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that differ along the file, longer than one piece of a copy.
std::string sound_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The pattern repeats every 251 bytes, which divides no power of two, so a block written at
    // the wrong place shows. Byte 4096, for example, is 80 * 7 % 251 = 58, while byte 0 is 0.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

TEST(Sounds, ImportCopiesUnderFreeNames) {
    TempDir from;
    TempDir library;
    const std::string one = sound_bytes(200000);
    touch(from.path / "cri.mp3", one);
    touch(from.path / "notes.txt");
    touch(library.path / "cri.mp3", "already");
    // notes.txt is passed over without an error and is not counted. The name cri.mp3 is taken, so
    // the copy gets a number and the existing file stays as it was.
    auto count = import_sounds(library.path, {from.path / "cri.mp3", from.path / "notes.txt"});
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 1u);
    EXPECT_EQ(*sound_file_path(library.path, "cri (2).mp3"), one);
    EXPECT_EQ(*sound_file_path(library.path, "cri.mp3"), "already");
    // The exact list also proves that no temporary file is left after a successful copy.
    EXPECT_EQ(entries(library.path), (std::vector<std::string>{"cri (2).mp3", "cri.mp3"}));
    const std::pair<const char*, std::string> failures[] = {
        {"absent.wav", std::make_error_code(std::errc::no_such_file_or_directory).message()},
        {"dossier.wav", "not a regular file"},
    };
    fs::create_directory(from.path / "dossier.wav");
    for (const auto& [name, cause] : failures) {
        SCOPED_TRACE(name);
        auto failed = import_sounds(library.path, {from.path / name});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message,
                  "Import impossible (" + std::string(name) + ") : " + cause);
        EXPECT_EQ(entries(library.path), (std::vector<std::string>{"cri (2).mp3", "cri.mp3"}));
    }
}

struct ChildEnd {
    // The raw wait status. The initial -1, returned when no pipe can be made, counts neither as an
    // exit nor as a death by signal, so both tests below fail on it.
    int status = -1;
    std::string said;  // what the job answered
};

// Runs `job` in a child process whose files cannot grow past `limit` bytes. Reaching the limit
// kills the child, or with `survive` makes the write fail as a full disk does.
ChildEnd with_file_limit(rlim_t limit, bool survive, const std::function<std::string()>& job) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    // The limit holds for a whole process, so it is set in a child and the test program keeps its
    // own. The child leaves through _exit and never returns into the test, where the TempDir
    // destructors would delete the folders the parent still has to inspect.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::prctl(PR_SET_DUMPABLE, 0);  // no core file when the limit kills it
        // By default SIGXFSZ ends the process. Once it is ignored, the write that passes the limit
        // fails with EFBIG instead.
        if (survive)
            ::signal(SIGXFSZ, SIG_IGN);
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        // Only the soft limit changes; the hard one keeps the value just read.
        size.rlim_cur = limit;
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
            ::_exit(126);
        // Codes 126 and 125 mark a failure of the set-up or of the reply, so status 0 means that
        // the job ran and its whole answer was sent.
        const std::string said = job();
        if (::write(out[1], said.data(), said.size()) != static_cast<ssize_t>(said.size()))
            ::_exit(125);
        ::_exit(0);
    }
    ::close(out[1]);
    const auto run = read_until_end(out[0], pid);
    return {run.status, run.output};
}

// Lies between the sizes used below: 1000 bytes fit, while 200000 bytes are cut off halfway.
constexpr rlim_t file_limit = 100000;

// Turns either outcome into text, since bytes through the pipe are all the child can hand back.
std::string imported(const fs::path& folder, const std::vector<fs::path>& chosen) {
    auto count = import_sounds(folder, chosen);
    return count ? "imported " + std::to_string(*count) : count.error().message;
}

TEST(Sounds, AnImportThatCannotWriteEverythingLeavesNothingOfThatFile) {
    TempDir from;
    TempDir library;
    touch(from.path / "cri.mp3", sound_bytes(1000));
    touch(from.path / "Plein.wav", sound_bytes(2 * file_limit));
    const auto end = with_file_limit(file_limit, true, [&] {
        // The small file comes first, so it is already imported when the second one hits the
        // limit.
        return imported(library.path, {from.path / "cri.mp3", from.path / "Plein.wav"});
    });
    ASSERT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
    EXPECT_EQ(end.said, "Import impossible (Plein.wav) : " +
                            std::make_error_code(std::errc::file_too_large).message());
    // A failure does not undo the files copied before it, even though the caller receives only the
    // error and no count.
    EXPECT_EQ(entries(library.path), std::vector<std::string>{"cri.mp3"});
    EXPECT_EQ(*sound_file_path(library.path, "cri.mp3"), sound_bytes(1000));
}

// A kill in the middle of a copy leaves only its temporary file, which the library does not
// list and the start-up sweep of the sounds folder removes.
TEST(Sounds, AnImportKilledMidCopyLeavesOnlyWhatTheStartUpSweepRemoves) {
    TempDir from;
    TempDir library;
    touch(from.path / "Plein.wav", sound_bytes(2 * file_limit));
    const auto end = with_file_limit(
        file_limit, false, [&] { return imported(library.path, {from.path / "Plein.wav"}); });
    // The child must have died from the limit itself; any other end would not show a copy cut
    // short.
    ASSERT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGXFSZ) << end.status;
    const auto left = entries(library.path);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".Plein.wav.")) << left[0];
    // Exactly 100000 of the 200000 bytes were written, so the kill did come in the middle of the
    // copy.
    EXPECT_EQ(fs::file_size(library.path / left[0]), file_limit);
    // The leading dot alone would not hide the file, as .cri.mp3 is listed above; what follows the
    // sound's name also matters.
    EXPECT_TRUE(list_sounds(library.path).empty());
    EXPECT_EQ(remove_atomic_leftovers(library.path, is_valid_sound_name), 1u);
    EXPECT_TRUE(entries(library.path).empty());
}

TEST(Sounds, StoredNamesAreMadeSafe) {
    TempDir dir;
    // The rows share one folder, so their order matters: the second Vine Boom finds its name taken
    // and gets (2). Separators turn into spaces, leading dots go, and a blank title becomes son.
    const std::pair<const char*, const char*> cases[] = {
        {"Vine Boom", "Vine Boom.mp3"}, {"../../etc/passwd", "etc passwd.mp3"}, {"  ", "son.mp3"},
        {"a:b\\c", "a b c.mp3"},        {"Vine Boom", "Vine Boom (2).mp3"},
    };
    for (const auto& [title, file] : cases) {
        SCOPED_TRACE(title);
        auto stored = store_sound(dir.path, title, "mp3", "data");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->file, file);
        EXPECT_TRUE(fs::exists(dir.path / file));
    }
}

}  // namespace
}  // namespace brivol
