/*
 * Covers the way a voice gets onto the disk: archive extraction, checked downloads, then whole
 * installations and removals. Publisher serves an engine archive and one voice from a local
 * server, along with the sizes and digests that describe them. Installing holds a speech state on
 * a temporary folder and keeps each status it sends. A test passes the state and the downloads to
 * install_voice, often after altering either the served bytes or the expected digest, then looks
 * at the error, the files left and the last status. The tables of real published files are checked
 * too, without contacting their sites.
 */
#include "speech/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "speech/engine.hpp"
#include "support/http_fake.hpp"
#include "support/support.hpp"

namespace brivol {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing file fails a comparison with
// real content.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Writes two lowercase digits for each byte, with a leading zero where needed: 0x0a gives "0a".
// The 32 bytes make 64 characters, and the buffer of three leaves room for the closing zero.
std::string sha256(std::string_view data) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(data.data(), data.size(), sum, &size, EVP_sha256(), nullptr);
    std::string out;
    char two[3];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", sum[i]);
        out += two;
    }
    return out;
}

// One member of a test archive: a file (content), a folder, a symbolic link or a hard link
// (target).
struct Member {
    enum Kind { File, Folder, Symlink, Hardlink } kind = File;
    std::string name;
    // A symbolic link's target starts from the link's own folder, a hard link's from the root of
    // the archive. To reach the same library, one says "libx.so.1" and the other
    // "piper/libx.so.1".
    std::string data;  // content, or the link's target
    int mode = 0644;
};

// Builds a compressed tar in a temporary file and returns its bytes; the folder is gone once they
// are read. Names and targets are written as given, so tests can make members that point outside.
std::string targz(const std::vector<Member>& members) {
    TempDir dir;
    const auto path = dir.path / "a.tar.gz";
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    archive_write_open_filename(out, path.c_str());
    for (const auto& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_perm(e, m.mode);
        switch (m.kind) {
            case Member::File:
                archive_entry_set_filetype(e, AE_IFREG);
                // Tar puts the size ahead of the content, so it must be known before the header is
                // written.
                archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
                break;
            case Member::Folder:
                archive_entry_set_filetype(e, AE_IFDIR);
                break;
            case Member::Symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, m.data.c_str());
                break;
            case Member::Hardlink:
                // In tar a hard link is an entry with a target and no content, so no size is set.
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_hardlink(e, m.data.c_str());
                break;
        }
        archive_write_header(out, e);
        // The other kinds are complete with their header.
        if (m.kind == Member::File)
            archive_write_data(out, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    // Closing writes what is still buffered; the file is read back only after that.
    archive_write_close(out);
    archive_write_free(out);
    return read_all(path);
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(EngineArchive, EntriesThatWouldLeaveTheFolderRefuseTheArchive) {
    const TempDir outside;
    // An absolute path in a second temporary folder, so the test can see whether an extraction
    // wrote there.
    const std::string absolute = (outside.path / "x").string();
    // The offending member is the last of each list, which the loop uses for the expected message.
    // The final case begins with a harmless file: one bad entry refuses the whole archive.
    const std::vector<Member> cases[] = {
        {{Member::File, "../x", "evil"}},
        {{Member::File, absolute, "evil"}},
        {{Member::File, "piper/../../x", "evil"}},
        {{Member::Symlink, "piper/out", "../../x"}},
        {{Member::Symlink, "d", ".."}},
        {{Member::Symlink, "piper/etc", "/etc"}},
        {{Member::File, "piper/ok", "fine"}, {Member::Hardlink, "piper/h", "../x"}},
    };
    for (const auto& members : cases) {
        const std::string& name = members.back().name;
        SCOPED_TRACE(name);
        TempDir dir;
        write(dir.path / "a.tar.gz", targz(members));
        // The destination is two levels deep, so an escape by one or two folders would still land
        // inside the temporary folder, where the checks below look. From in/dest, "../x" would be
        // in/x.
        auto extracted = extract_archive(dir.path / "a.tar.gz", dir.path / "in" / "dest");
        ASSERT_FALSE(extracted);
        EXPECT_EQ(extracted.error().message,
                  "Archive refusée : « " + name + " » sort de son dossier.");
        EXPECT_FALSE(fs::exists(dir.path / "x"));
        EXPECT_FALSE(fs::exists(dir.path / "in" / "x"));
        EXPECT_FALSE(fs::exists(absolute));
    }
}

TEST(EngineArchive, FilesFoldersAndInnerLinksWithTheirExecutableBits) {
    TempDir dir;
    // The modes matter: 0755 must stay executable, while 04755 also asks for the set-user-ID bit,
    // which must not survive.
    write(dir.path / "a.tar.gz", targz({{Member::Folder, "piper", "", 0755},
                                        {Member::File, "piper/piper", "#!/bin/sh\n", 0755},
                                        {Member::File, "piper/libx.so.1", "lib", 0644},
                                        {Member::Symlink, "piper/libx.so", "libx.so.1"},
                                        {Member::File, "piper/setid", "x", 04755},
                                        {Member::Hardlink, "piper/again", "piper/libx.so.1"}}));
    ASSERT_TRUE(extract_archive(dir.path / "a.tar.gz", dir.path / "dest"));
    const auto piper = dir.path / "dest" / "piper";
    EXPECT_EQ(fs::status(piper / "piper").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(fs::status(piper / "setid").permissions() & fs::perms::set_uid, fs::perms::none);
    EXPECT_TRUE(fs::is_symlink(piper / "libx.so"));
    // Reading through the link shows that its relative target was kept and leads to the library
    // beside it.
    EXPECT_EQ(read_all(piper / "libx.so"), "lib");
    EXPECT_EQ(read_all(piper / "again"), "lib");

    write(dir.path / "b.tar.gz", "not an archive");
    auto unreadable = extract_archive(dir.path / "b.tar.gz", dir.path / "other");
    ASSERT_FALSE(unreadable);
    // Only the fixed opening is compared; the reason after it isn't part of the check.
    EXPECT_TRUE(unreadable.error().message.starts_with("Archive illisible : "));
}

TEST(Download, SizeAndDigestAreCheckedBeforeTheFileIsInPlace) {
    FakeHttpServer server;
    const std::string body(100000, 'v');
    server.set("/m.onnx", {200, body, "application/octet-stream"});
    HttpClient client;
    struct Case {
        const char* name;
        DownloadFile file;
        std::string error;  // empty: success
    };
    const std::string altered = "Fichier altéré (m.onnx) : taille ou empreinte inattendue.";
    // A size of 0 means that none was published, and the digest alone decides. The "missing" case
    // asks for /none yet its message says m.onnx: the name comes from the destination, not from
    // the address.
    const Case cases[] = {
        {"good", {server.base() + "/m.onnx", body.size(), sha256(body)}, ""},
        {"size unpublished", {server.base() + "/m.onnx", 0, sha256(body)}, ""},
        {"bad digest", {server.base() + "/m.onnx", body.size(), sha256("other")}, altered},
        {"longer than published", {server.base() + "/m.onnx", 1000, sha256(body)}, altered},
        {"shorter than published", {server.base() + "/m.onnx", 200000, sha256(body)}, altered},
        {"missing",
         {server.base() + "/none", 10, sha256(body)},
         "Téléchargement impossible (m.onnx) : réponse HTTP 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::uint64_t last = 0;
        // The callback is given the running total, not the length of the last piece, so its final
        // value is the body's 100000 bytes.
        auto got = download_checked(client, c.file, dir.path / "m.onnx",
                                    [&](std::uint64_t received) { last = received; });
        // The bytes are gathered under a ".part" name, which must be gone after a success and
        // after a refusal alike.
        EXPECT_FALSE(fs::exists(dir.path / "m.onnx.part"));
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(read_all(dir.path / "m.onnx"), body);
            EXPECT_EQ(last, body.size());
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
            // A refused file never appears under its final name, where it would pass for an
            // installed one.
            EXPECT_FALSE(fs::exists(dir.path / "m.onnx"));
        }
    }
}

// A loopback server publishing an engine archive holding the stand-in engine, and one voice.
struct Publisher {
    Publisher(std::vector<Member> engine_members = {}) {
        if (engine_members.empty())
            engine_members = {{Member::Folder, "piper", "", 0755},
                              {Member::File, "piper/piper", read_all(BRIVOL_FAKE_PIPER), 0755}};
        const std::string engine = targz(engine_members);
        server.set("/engine.tar.gz", {200, engine, "application/gzip"});
        server.set("/v.onnx", {200, model, "application/octet-stream"});
        server.set("/v.onnx.json", {200, config, "application/json"});
        // Sizes and digests are computed from the very bytes served, so an untouched Publisher
        // passes the checks. Tests then alter one side to make them disagree.
        downloads = {{server.base() + "/engine.tar.gz", engine.size(), sha256(engine)},
                     {server.base() + "/v.onnx", model.size(), sha256(model)},
                     {server.base() + "/v.onnx.json", config.size(), sha256(config)}};
    }
    const std::string model = std::string(300000, 'm');
    const std::string config = R"({"audio":{"sample_rate":22050}})";
    FakeHttpServer server;
    VoiceDownloads downloads;
};

struct Installing {
    // Each status is built at once, as if delivered at once.
    Installing()
        : record(std::make_shared<TtsState>(
              [this](std::string, StateBuilder build) {
                  // The statuses may come from another thread than the one that reads them, so the
                  // list has a lock.
                  std::lock_guard lock(mutex);
                  payloads.push_back(build().value());
              },
              spawn_audio_thread(), dir.path / "tts.json", dir.path / "tts", TtsSettings{})),
          state(*record) {}
    // Reduces the statuses to the order of their steps. Progress repeats a step many times, and
    // equal neighbours are merged; a status without a step gives "-". The 8 is the length of the
    // text searched for, so the value starts right after its opening quote.
    std::vector<std::string> steps() {
        std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const auto& p : payloads) {
            const auto at = p.find("\"step\":\"");
            std::string step =
                at == std::string::npos ? "-" : p.substr(at + 8, p.find('"', at + 8) - at - 8);
            if (found.empty() || found.back() != step)
                found.push_back(step);
        }
        return found;
    }
    // Declared first because the state takes its paths from it; the mutex and the list also come
    // before the state that reports into them.
    TempDir dir;
    std::mutex mutex;
    std::vector<std::string> payloads;
    std::shared_ptr<TtsState> record;
    TtsState& state;
};

// The id must be in the catalogue, since the result of the search is used without a check.
const VoiceEntry& gilles() {
    return *find_voice_entry("gilles");
}

TEST(VoiceInstall, EngineThenVoiceWithProgressThenItSpeaks) {
    Publisher publisher;
    Installing installing;
    auto installed = install_voice(installing.state, gilles(), publisher.downloads);
    ASSERT_TRUE(installed) << installed.error().message;
    // The engine comes before the voice, and the closing "-" is the status sent once nothing is
    // being installed.
    const std::vector<std::string> steps = {"Téléchargement du moteur", "Installation du moteur",
                                            "Téléchargement de la voix", "-"};
    EXPECT_EQ(installing.steps(), steps);
    EXPECT_NE(installing.payloads.front().find(R"("installing":{"voice":"gilles","percent":0,)"),
              std::string::npos);
    EXPECT_NE(installing.payloads.back().find(R"("installing":null)"), std::string::npos);
    const auto folder = installing.dir.path / "tts";
    EXPECT_TRUE(voice_installed(folder, "fr_FR-gilles-low"));
    EXPECT_FALSE(fs::exists(folder / "engine.tar.gz"));
    // Neither the archive nor the folder used for unpacking may stay beside the finished engine.
    EXPECT_FALSE(fs::exists(folder / "engine.part"));
    const auto p = voice_parameters({"gilles"});
    // Speaking proves that the unpacked engine can be run. It also leaves a process in the state's
    // slot, which the removal below needs.
    auto wav = synthesize(installing.state.speech_engine_slot(), folder, *p.entry, p.speaker,
                          p.length_scale, p.pitch_factor, "Bonjour");
    ASSERT_TRUE(wav) << wav.error().message;
    EXPECT_EQ(wav->substr(0, 4), "RIFF");

    // A second voice does not fetch the engine again; uninstalling ends the engine.
    const auto before = publisher.server.seen().size();
    // The same served files do for another voice, because the names on disk come from the
    // catalogue entry and not from the address.
    ASSERT_TRUE(install_voice(installing.state, *find_voice_entry("tom"), publisher.downloads));
    // Two requests, for the model and its description; a third would mean the engine was fetched
    // again.
    EXPECT_EQ(publisher.server.seen().size(), before + 2);
    const auto catalogue = voice_infos(folder);
    // The list has six voices in catalogue order, so the positions below are fixed: 1 is Tom and 3
    // is Jessica.
    ASSERT_EQ(catalogue.size(), 6u);
    EXPECT_EQ(catalogue[1], (VoiceInfo{"tom", "Tom", false, true}));
    EXPECT_EQ(catalogue[3], (VoiceInfo{"jessica", "Jessica", false, false}));
    // Checked first, so that the empty slot after the removal is known to be its doing and not
    // that of the second installation.
    ASSERT_TRUE(installing.state.speech_engine_slot().running);
    ASSERT_TRUE(uninstall_voice(installing.state, gilles()));
    EXPECT_FALSE(installing.state.speech_engine_slot().running);
    EXPECT_FALSE(voice_installed(folder, "fr_FR-gilles-low"));
    EXPECT_TRUE(voice_installed(folder, "fr_FR-tom-medium"));
}

TEST(VoiceInstall, ABadDigestOrAHostileArchiveLeavesNothingInstalled) {
    {
        Publisher publisher;
        // The served model is unchanged; only the expected digest differs.
        publisher.downloads.model.sha256 = sha256("something else");
        Installing installing;
        auto installed = install_voice(installing.state, gilles(), publisher.downloads);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message,
                  "Fichier altéré (fr_FR-gilles-low.onnx) : taille ou empreinte inattendue.");
        const auto voices = installing.dir.path / "tts" / "voices";
        // The folder itself must exist, as is_empty throws otherwise. It holds no model, no
        // partial file and no description that arrived before the refusal.
        EXPECT_TRUE(fs::is_empty(voices));
        EXPECT_NE(installing.payloads.back().find(R"("installing":null)"), std::string::npos);
    }
    {
        // The size and digest match this archive, so it passes the download check and only the
        // extraction can refuse it. The valid first member must not remain either.
        Publisher publisher({{Member::File, "piper/piper", "x", 0755},
                             {Member::Symlink, "piper/escape", "../../../outside"}});
        Installing installing;
        auto installed = install_voice(installing.state, gilles(), publisher.downloads);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message,
                  "Archive refusée : « piper/escape » sort de son dossier.");
        const auto folder = installing.dir.path / "tts";
        EXPECT_FALSE(fs::exists(folder / "engine"));
        EXPECT_FALSE(fs::exists(folder / "engine.part"));
        EXPECT_FALSE(fs::exists(folder / "engine.tar.gz"));
        EXPECT_FALSE(voice_installed(folder, "fr_FR-gilles-low"));
    }
}

TEST(VoiceInstall, PublishedFiles) {
    const auto siwis = voice_downloads("fr_FR-siwis-medium");
    ASSERT_TRUE(siwis);
    EXPECT_TRUE(siwis->speech_engine.url.starts_with("https://github.com/"));
    EXPECT_TRUE(siwis->model.url.ends_with("/fr/fr_FR/siwis/medium/fr_FR-siwis-medium.onnx"));
    EXPECT_TRUE(siwis->config.url.ends_with("/fr_FR-siwis-medium.onnx.json"));
    // A model outside the table gives no downloads rather than empty addresses.
    EXPECT_FALSE(voice_downloads("fr_FR-unknown"));
    // No digest known: refused before anything is fetched.
    auto unknown = *voice_downloads("fr_FR-tom-medium");
    // An empty digest must stop the installation, not switch the check off.
    unknown.model.sha256.clear();
    Installing installing;
    auto installed = install_voice(installing.state, *find_voice_entry("tom"), unknown);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message,
              "La voix « Tom » ne peut pas être téléchargée : son empreinte n'est pas connue.");
}

// Accepts just the form that sha256 above produces: 64 characters, with no capitals.
bool is_sha256(std::string_view digest) {
    return digest.size() == 64 &&
           digest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(VoiceInstall, EveryCatalogueVoiceHasItsFilesSizesAndDigests) {
    // A set, so that a model shared by two voices counts once: six voices, five models.
    std::set<std::string_view> models;
    for (const auto& entry : voice_catalogue()) {
        SCOPED_TRACE(std::string(entry.id));
        const auto files = voice_downloads(entry.model);
        ASSERT_TRUE(files);
        const std::string stem = "/" + std::string(entry.model);
        EXPECT_TRUE(files->model.url.ends_with(stem + ".onnx"));
        EXPECT_TRUE(files->config.url.ends_with(stem + ".onnx.json"));
        // The engine is checked again for each voice, since each set of downloads carries its own
        // copy of that description.
        for (const DownloadFile* file : {&files->speech_engine, &files->model, &files->config}) {
            SCOPED_TRACE(file->url);
            EXPECT_GT(file->size, 0u);
            EXPECT_TRUE(is_sha256(file->sha256));
        }
        models.insert(entry.model);
    }
    // Jessica and Pierre are two speakers of one model.
    EXPECT_EQ(models.size(), 5u);
    EXPECT_EQ(find_voice_entry("jessica")->model, find_voice_entry("pierre")->model);
}

std::string path_of(const std::string& url) {
    return url.substr(url.find('/', url.find("://") + 3));
}

// `url` with its scheme and host replaced by the loopback server's.
std::string on_server(const FakeHttpServer& server, const std::string& url) {
    return server.base() + path_of(url);
}

// The engine in place, so that an installation fetches only the voice's files.
void place_engine(const fs::path& speech_folder) {
    // The content can't be run, which is enough for tests that install without speaking: the
    // engine counts as present by its file alone.
    write(engine_exe_path(speech_folder), "engine");
}

// Each voice's real published size and digest guard its files: a description of the published
// size with other bytes, or one byte off, is refused before the model is asked for.
TEST(VoiceInstall, ThePublishedSizeAndDigestOfEveryVoiceAreEnforced) {
    // One server for the whole loop, so its list of requests covers every voice when it is read at
    // the end.
    FakeHttpServer server;
    for (const auto& entry : voice_catalogue()) {
        auto files = *voice_downloads(entry.model);
        const std::uint64_t size = files.config.size;
        // The model's address is redirected too, though nothing is served there: a request for it
        // would show in the list instead of leaving the machine.
        files.model.url = on_server(server, files.model.url);
        files.config.url = on_server(server, files.config.url);
        // With "other bytes" the size is right, so only the digest can refuse the file. The other
        // two are one byte away from the published size.
        const std::pair<const char*, std::uint64_t> served[] = {
            {"other bytes", size}, {"one byte more", size + 1}, {"one byte less", size - 1}};
        for (const auto& [name, bytes] : served) {
            SCOPED_TRACE(std::string(entry.id) + ", " + name);
            server.set(path_of(files.config.url), {200, std::string(bytes, '{'), "text/plain"});
            Installing installing;
            const auto folder = installing.dir.path / "tts";
            place_engine(folder);
            auto installed = install_voice(installing.state, entry, files);
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error().message, "Fichier altéré (" + std::string(entry.model) +
                                                     ".onnx.json) : taille ou empreinte "
                                                     "inattendue.");
            EXPECT_TRUE(fs::is_empty(folder / "voices"));
        }
    }
    // The description's name ends in ".onnx.json", so a target ending in ".onnx" could only be the
    // model's.
    for (const auto& seen : server.seen()) EXPECT_FALSE(seen.target.ends_with(".onnx"));
}

TEST(VoiceInstall, AFileOneByteOffIsRefusedAndNothingOfItIsLeft) {
    Publisher publisher;
    std::string changed_model = publisher.model;
    // Changes a byte without changing the length, so the size check can't be what refuses the
    // file.
    changed_model[1000] = 'n';
    std::string changed_config = publisher.config;
    // Position 2 is the first letter of "audio", which becomes "budio": the text is still valid
    // JSON, and the digest alone can tell.
    changed_config[2] = 'b';
    struct Case {
        const char* name;
        const char* path;
        std::string body;
        const char* file;
    };
    const Case cases[] = {
        {"model one byte more", "/v.onnx", publisher.model + "m", "fr_FR-gilles-low.onnx"},
        {"model one byte less", "/v.onnx", publisher.model.substr(1), "fr_FR-gilles-low.onnx"},
        {"model one byte changed", "/v.onnx", changed_model, "fr_FR-gilles-low.onnx"},
        {"description one byte changed", "/v.onnx.json", changed_config,
         "fr_FR-gilles-low.onnx.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by the cases, so both good files are put back first; otherwise the
        // alteration of the previous case would remain. The altered one must be set last to
        // replace its good version.
        publisher.server.set("/v.onnx", {200, publisher.model, "application/octet-stream"});
        publisher.server.set("/v.onnx.json", {200, publisher.config, "application/json"});
        publisher.server.set(c.path, {200, c.body, "application/octet-stream"});
        Installing installing;
        const auto folder = installing.dir.path / "tts";
        place_engine(folder);
        auto installed = install_voice(installing.state, gilles(), publisher.downloads);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message,
                  std::string("Fichier altéré (") + c.file + ") : taille ou empreinte inattendue.");
        // When the model is refused its description has already arrived and been accepted, so it
        // has to be removed as well.
        EXPECT_TRUE(fs::is_empty(folder / "voices"));
        EXPECT_NE(installing.payloads.back().find(R"("installing":null)"), std::string::npos);
    }
}

TEST(VoiceInstall, AFailedInstallKeepsTheVoiceThatSharesItsModel) {
    Publisher publisher;
    Installing installing;
    const auto folder = installing.dir.path / "tts";
    place_engine(folder);
    ASSERT_TRUE(install_voice(installing.state, *find_voice_entry("jessica"), publisher.downloads));
    // Jessica's installation is complete; from here on the server gives a model that is one byte
    // too long.
    publisher.server.set("/v.onnx", {200, publisher.model + "m", "application/octet-stream"});
    // Both voices use the same two file names, so clearing up after this failure by name would
    // take away Jessica's working files.
    ASSERT_FALSE(install_voice(installing.state, *find_voice_entry("pierre"), publisher.downloads));
    EXPECT_TRUE(voice_installed(folder, "fr_FR-upmc-medium"));
    // The content is compared, not just the presence: the refused bytes must not have replaced the
    // good ones.
    EXPECT_EQ(read_all(model_path(folder, "fr_FR-upmc-medium")), publisher.model);
    EXPECT_EQ(read_all(model_config_path(folder, "fr_FR-upmc-medium")), publisher.config);
    // Exactly the model and its description, so no partial file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "voices"), fs::directory_iterator()),
              2);
}

}  // namespace
}  // namespace brivol
