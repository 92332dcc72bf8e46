/*
 * Checks the program's HTTP work: account exports and asset uploads against the service, saving a
 * file handed over by the page, and fetching images from a link. Some tests call the functions
 * directly with a ServiceHttpAccess or an HttpClient, others send commands through a headless
 * shell and compare the JSON text of the answer. A fake HTTP server records each request and a
 * headless host records each save dialog, so a test can also show that something was not sent or
 * not asked. Server replies and dialog answers have to be queued before the call; a dialog without
 * a queued answer counts as cancelled. Tests that go through the bridge set BRIVOL_BACKEND_URL for
 * the whole process and unset it when they finish.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "platform/files.hpp"
#include "service/api.hpp"
#include "service/export.hpp"
#include "service/server_bridge.hpp"
#include "shell/headless_host.hpp"
#include "support/http_fake.hpp"
#include "support/support.hpp"
#include "text.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

const std::string secret(64, 'a');
const std::string unreachable(service_unreachable_text);

// Gives the WebSocket address, since the HTTP code is configured with that one and derives its own
// base from it.
std::string endpoint_of(const FakeHttpServer& server) {
    return "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws";
}

// Names the value side of the Result outright, so that an expected text cannot be taken for an
// error.
Result<std::string> ok(std::string text) {
    return {boost::system::in_place_value, std::move(text)};
}

// The cap of 64 MiB is far above the archive of about 5 MiB used below. A file that cannot be read
// has no value, which fails the test.
std::string read_text(const std::filesystem::path& path) {
    return read_file(path, 64 * 1024 * 1024).value();
}

// A port where nothing listens: a server's, once it is gone.
unsigned short closed_port() {
    FakeHttpServer server;
    return server.port();
}

const SaveDialog json_dialog{
    "Enregistrer mes données Brivol", "brivol-mes-donnees.json", {"Fichier JSON", {"json"}}};
const SaveDialog tar_dialog{
    "Enregistrer mes fichiers Brivol", "brivol-mes-fichiers.tar", {"Archive TAR", {"tar"}}};

// A started headless shell with the program's commands and a service handle whose link is
// down; the endpoint comes from BRIVOL_BACKEND_URL.
struct BridgedShell {
    // Declared before the shell and therefore destroyed after it: the folder outlasts the shell
    // that was given its path.
    TempDir dir;
    HeadlessShell shell{AppContext{compiled_config(), nullptr}, dir.path};
    // Only the sender goes into the bridge; the receiving end stays here for as long as the shell
    // lives.
    std::pair<OutgoingSender, OutgoingReceiver> queue = make_work_queue<ClientMessage>();
    BridgedShell() {
        shell.set_commands(command_table());
        // The link flag is false throughout, so the commands that succeed through this shell show
        // that the HTTP calls do not depend on an open WebSocket.
        shell.manage(std::make_shared<ServerBridge>(ServerBridge{
            secret, ServiceSender{queue.first, std::make_shared<std::atomic<bool>>(false)}, nullptr,
            std::make_shared<const HttpClient>()}));
        EXPECT_TRUE(shell.host().start());
    }
};

// A started program on the headless shell, its data in a temporary folder.
struct Program {
    TempDir dir;
    HeadlessShell shell{AppContext{compiled_config(), nullptr}, dir.path};
    // Unlike BridgedShell this installs the program as a whole; nothing here supplies a bridge or
    // an endpoint.
    Program() {
        install_app(shell);
        EXPECT_TRUE(shell.host().start());
    }
};

}  // namespace

TEST(ServiceHttp, BaseFromEndpoint) {
    struct Case {
        std::string endpoint, base;
    };
    // Slashes at the end go first, then one "/ws": ".../api/ws//" becomes ".../api/ws" and then
    // ".../api". What is left is not trimmed again, so "//ws" leaves one slash. The scheme is
    // compared case-sensitively, hence the untouched "WSS". A query keeps "/ws" from being the
    // end, while a fragment is dropped. When the host cannot be read, only the scheme remains,
    // which gives no address to call.
    const Case cases[] = {
        {"wss://10.0.0.5/ws", "https://10.0.0.5"},
        {"wss://10.0.0.5/ws/", "https://10.0.0.5"},
        {"wss://10.0.0.5/api/ws//", "https://10.0.0.5/api"},
        {"ws://127.0.0.1:8080/ws", "http://127.0.0.1:8080"},
        {"wss://10.0.0.5", "https://10.0.0.5"},
        {"wss://10.0.0.5//ws", "https://10.0.0.5/"},
        {"https://10.0.0.5/ws", "https://10.0.0.5"},
        {"WSS://10.0.0.5/ws", "WSS://10.0.0.5"},
        {"ws://", "http://"},
        // Built from the host and port that the connection dials.
        {"ws://127.0.0.1:8080/ws#x", "http://127.0.0.1:8080"},
        {"wss://10.0.0.5/api/ws?v=2", "https://10.0.0.5/api/ws?v=2"},
        {"ws://[::1]:8080/ws", "http://[::1]:8080"},
        {"ws://127.0.0.1:80@203.0.113.7/ws", "http://"},
        {"wss://user@10.0.0.5/ws", "https://"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(service_http_base(c.endpoint), c.base) << c.endpoint;
}

TEST(ServiceHttp, AccountExportByStatus) {
    struct Case {
        unsigned status;
        std::string body;
        Result<bool> result;
    };
    // 299 and 300 mark the edge: each 2xx status counts as success, whatever the body holds, and a
    // 3xx without a redirect target is an error.
    const Case cases[] = {
        {200, R"({"account":{"name":"é"}})", true},
        {204, "", true},
        {299, "x", true},
        {300, "x", Error{"Tes données n'ont pas pu être préparées. Réessaie dans un instant."}},
        {500, "x", Error{"Tes données n'ont pas pu être préparées. Réessaie dans un instant."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        TempDir dir;
        FakeHttpServer service;
        service.set("/account/export", {c.status, c.body, "application/json"});
        HttpClient client;
        HeadlessHost host;
        // Queued for the refused statuses too. An empty dialog list then shows that the user was
        // not asked at all.
        host.push_save_answer(dir.path / "mine.json");
        EXPECT_EQ(export_account({endpoint_of(service), secret, client}, host), c.result);
        ASSERT_EQ(service.seen().size(), 1u);
        const auto seen = service.seen()[0];
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.authorization, "Bearer " + secret);
        // The device header belongs to the WebSocket handshake and must not appear here. Names are
        // lower-cased first, because HTTP header names ignore case.
        for (const auto& [name, value] : seen.headers)
            EXPECT_NE(to_ascii_lower(name), "x-brivol-device");
        // Both tests are needed: the first asks whether there is a value, the second whether that
        // value is true and not the false of a cancelled dialog.
        if (c.result && *c.result) {
            EXPECT_EQ(host.save_dialogs(), std::vector<SaveDialog>{json_dialog});
            EXPECT_EQ(read_text(dir.path / "mine.json"), c.body);
        } else {
            EXPECT_TRUE(host.save_dialogs().empty());
        }
    }
}

TEST(ServiceHttp, AccountExportFailures) {
    TempDir dir;
    FakeHttpServer service;
    service.set("/account/export", {200, "{}", "application/json"});
    HttpClient client;
    {
        SCOPED_TRACE("cancelled after the download");
        HeadlessHost host;
        // No answer is queued, so the dialog is cancelled: the result is false and not an error.
        // The request has still gone out, because this export downloads first and asks afterwards.
        EXPECT_EQ(export_account({endpoint_of(service), secret, client}, host), false);
        EXPECT_EQ(service.seen().size(), 1u);
        EXPECT_EQ(host.save_dialogs().size(), 1u);
    }
    {
        SCOPED_TRACE("endpoint refused");
        HeadlessHost host;
        EXPECT_EQ(export_account({std::nullopt, secret, client}, host), Error{unreachable});
        // The count is still the one from the block before, so a missing endpoint is refused
        // before any request.
        EXPECT_EQ(service.seen().size(), 1u);
        EXPECT_TRUE(host.save_dialogs().empty());
    }
    {
        SCOPED_TRACE("nobody listens");
        HeadlessHost host;
        const std::string endpoint = "ws://127.0.0.1:" + std::to_string(closed_port()) + "/ws";
        EXPECT_EQ(export_account({endpoint, secret, client}, host), Error{unreachable});
    }
    {
        SCOPED_TRACE("the file cannot be written");
        HeadlessHost host;
        // The folder "missing" does not exist, so opening the file fails and the system's own text
        // is appended to the message.
        host.push_save_answer(dir.path / "missing" / "mine.json");
        EXPECT_EQ(export_account({endpoint_of(service), secret, client}, host),
                  Error{"Le fichier n'a pas pu être enregistré : No such file or directory"});
    }
    {
        SCOPED_TRACE("the body breaks off");
        // The reply announces the full 7 bytes and stops after 3, which the client has to notice
        // as a broken transfer.
        service.set("/account/export", {200, "{\"a\":1}", "application/json", {}, true, 3});
        HeadlessHost host;
        host.push_save_answer(dir.path / "broken.json");
        EXPECT_EQ(export_account({endpoint_of(service), secret, client}, host), Error{unreachable});
        // The JSON export holds the body in memory until it is complete, so a broken download
        // leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.path / "broken.json"));
    }
}

TEST(ServiceHttp, BearerStaysOnItsHost) {
    TempDir dir;
    FakeHttpServer elsewhere;
    elsewhere.set("/account/export", {200, "moved", "application/json"});
    FakeHttpServer service;
    service.set("/account/export",
                {302,
                 "",
                 "text/plain",
                 {{"Location",
                   "http://localhost:" + std::to_string(elsewhere.port()) + "/account/export"}}});
    HttpClient client;
    HeadlessHost host;
    host.push_save_answer(dir.path / "mine.json");
    EXPECT_EQ(export_account({endpoint_of(service), secret, client}, host), true);
    EXPECT_EQ(service.seen().at(0).authorization, "Bearer " + secret);
    ASSERT_EQ(elsewhere.seen().size(), 1u);
    // The redirect is followed and its body saved, but the second request must arrive without the
    // Authorization header.
    EXPECT_EQ(elsewhere.seen()[0].authorization, "");
    EXPECT_EQ(read_text(dir.path / "mine.json"), "moved");
}

TEST(ServiceHttp, AccountFilesStreamIntoTheChosenFile) {
    TempDir dir;
    // The 7 extra bytes keep the size off any round buffer size, so the last piece of the stream
    // is a partial one.
    std::string archive(5 * 1024 * 1024 + 7, '\0');
    // The pattern repeats after 251 bytes. As 251 is a prime, blocks with a power of two as their
    // size never line up with it, and a lost, doubled or swapped block changes the result.
    for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i * 31 % 251);
    FakeHttpServer service;
    // The false leaves the length unannounced, so the client has to read until the end of the
    // stream.
    service.set("/account/files", {200, archive, "application/x-tar", {}, false});
    HttpClient client;
    HeadlessHost host;
    host.push_save_answer(dir.path / "mine.tar");
    EXPECT_EQ(export_account_files({endpoint_of(service), secret, client}, host), true);
    EXPECT_EQ(host.save_dialogs(), std::vector<SaveDialog>{tar_dialog});
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of archive;
    // the large upload bodies are compared the same way.
    EXPECT_TRUE(read_text(dir.path / "mine.tar") == archive);
    EXPECT_EQ(service.seen().at(0).authorization, "Bearer " + secret);
}

// The archive export works in the opposite order to the JSON one: it asks for the file first and
// then streams into it. That is why a cancelled dialog sends nothing here, and why a broken
// transfer can leave a partial file.
TEST(ServiceHttp, AccountFilesFailures) {
    const std::string refused =
        "Tes fichiers n'ont pas pu être préparés. Réessaie dans un instant.";
    TempDir dir;
    FakeHttpServer service;
    HttpClient client;
    const auto link = [&] { return ServiceHttpAccess{endpoint_of(service), secret, client}; };
    {
        SCOPED_TRACE("cancelled: no request");
        HeadlessHost host;
        EXPECT_EQ(export_account_files(link(), host), false);
        EXPECT_TRUE(service.seen().empty());
    }
    {
        SCOPED_TRACE("endpoint refused: no dialog");
        HeadlessHost host;
        EXPECT_EQ(export_account_files({std::nullopt, secret, client}, host), Error{unreachable});
        // The endpoint is checked even before the dialog, so the user does not choose a file for
        // an export that cannot start.
        EXPECT_TRUE(host.save_dialogs().empty());
    }
    {
        SCOPED_TRACE("refused status: the chosen file is untouched");
        // The temporary stream is closed at the end of this statement, so "old" is on disk before
        // the export runs.
        std::ofstream(dir.path / "old.tar") << "old";
        service.set("/account/files", {300, "no", "text/plain"});
        HeadlessHost host;
        host.push_save_answer(dir.path / "old.tar");
        EXPECT_EQ(export_account_files(link(), host), Error{refused});
        // The file is opened for writing only after the status has been accepted; opening it
        // earlier would already have emptied it.
        EXPECT_EQ(read_text(dir.path / "old.tar"), "old");
    }
    {
        SCOPED_TRACE("empty archive");
        service.set("/account/files", {204, "", std::nullopt});
        HeadlessHost host;
        host.push_save_answer(dir.path / "old.tar");
        EXPECT_EQ(export_account_files(link(), host), true);
        // A 204 is a success with no bytes, so the old contents are replaced by an empty file.
        EXPECT_EQ(read_text(dir.path / "old.tar"), "");
    }
    {
        SCOPED_TRACE("the file cannot be created");
        service.set("/account/files", {200, "tar", "application/x-tar"});
        HeadlessHost host;
        host.push_save_answer(dir.path / "missing" / "x.tar");
        EXPECT_EQ(export_account_files(link(), host),
                  Error{"L'archive n'a pas pu être enregistrée : No such file or directory"});
    }
    {
        SCOPED_TRACE("the body breaks off: the partial archive stays");
        // Of the announced 100000 bytes 50000 arrive. They were written as they came in and remain
        // on disk, although the call reports an error.
        service.set("/account/files",
                    {200, std::string(100000, 'x'), "application/x-tar", {}, true, 50000});
        HeadlessHost host;
        host.push_save_answer(dir.path / "part.tar");
        EXPECT_EQ(export_account_files(link(), host), Error{unreachable});
        EXPECT_EQ(read_text(dir.path / "part.tar"), std::string(50000, 'x'));
    }
    {
        SCOPED_TRACE("a write fails");
        // Writes to this Linux device fail with "No space left on device". The skip returns from
        // the whole test, so this block has to stay the last one.
        if (!std::filesystem::exists("/dev/full"))
            GTEST_SKIP() << "no /dev/full";
        service.set("/account/files", {200, "tar", "application/x-tar"});
        HeadlessHost host;
        host.push_save_answer("/dev/full");
        EXPECT_EQ(export_account_files(link(), host),
                  Error{"L'archive n'a pas pu être enregistrée : No space left on device"});
    }
}

TEST(ServiceHttp, UploadSendsTheBytes) {
    FakeHttpServer service;
    service.set("/assets", {201, R"({"id":"a1","kind":"image"})", "application/json"});
    HttpClient client;
    const ServiceHttpAccess link{endpoint_of(service), secret, client};
    struct Case {
        std::string name;
        std::size_t size;
    };
    // An empty file is a valid upload, and the limit itself is still allowed; one byte more is
    // refused, as UploadRefusedBeforeAnyNetworkWork shows.
    const Case cases[] = {{"empty", 0}, {"small", 10}, {"at the limit", max_asset_upload}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawBody body{std::string(c.size, 'b'), {{"Content-Type", "image/png"}}};
        // The server keeps its list across the cases, so each one checks for exactly one new
        // request.
        const auto before = service.seen().size();
        EXPECT_EQ(upload_asset(link, &body), ok(R"({"id":"a1","kind":"image"})"));
        ASSERT_EQ(service.seen().size(), before + 1);
        const auto seen = service.seen().back();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.target, "/assets");
        EXPECT_EQ(seen.authorization, "Bearer " + secret);
        EXPECT_TRUE(seen.body == body.bytes);
        for (const auto& [name, value] : seen.headers) {
            // The page's Content-Type, set on the body above, is not passed on to the service.
            EXPECT_NE(to_ascii_lower(name), "content-type");
            EXPECT_NE(to_ascii_lower(name), "x-brivol-device");
        }
    }
}

TEST(ServiceHttp, UploadAnswers) {
    FakeHttpServer service;
    HttpClient client;
    const ServiceHttpAccess link{endpoint_of(service), secret, client};
    const RawBody body{"png", {}};
    struct Case {
        unsigned status;
        std::string reply;
        Result<std::string> result;
    };
    const std::string generic = "Le fichier n'a pas pu être envoyé. Réessaie.";
    // A successful reply is returned as text without being parsed; a byte that is not valid UTF-8
    // becomes U+FFFD, the three bytes EF BF BD. For a refused upload the service's own message is
    // shown only when the reply is a JSON object with a string under "error". A number there, an
    // array, plain text or an empty body gives the general message.
    const Case cases[] = {
        {200, "pas du JSON", ok("pas du JSON")},
        {200, "\xff", ok("\xEF\xBF\xBD")},
        {413, R"({"error":"Quota dépassé"})", Error{"Quota dépassé"}},
        {400, R"({"error":42})", Error{generic}},
        {500, "Internal Server Error", Error{generic}},
        {500, "", Error{generic}},
        {400, R"(["error"])", Error{generic}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        service.set("/assets", {c.status, c.reply, "application/json"});
        EXPECT_EQ(upload_asset(link, &body), c.result);
    }
}

TEST(ServiceHttp, UploadRefusedBeforeAnyNetworkWork) {
    FakeHttpServer service;
    HttpClient client;
    const ServiceHttpAccess link{endpoint_of(service), secret, client};
    // One byte over the limit, which is judged before any connection is made.
    const RawBody heavy{std::string(max_asset_upload + 1, 'b'), {}};
    EXPECT_EQ(upload_asset(link, &heavy), Error{"Ce fichier est trop lourd (12 Mo au plus)."});
    // A null body stands for a call that brought no file data.
    EXPECT_EQ(upload_asset(link, nullptr), Error{"Données du fichier manquantes."});
    const RawBody body{"png", {}};
    EXPECT_EQ(upload_asset({std::nullopt, secret, client}, &body), Error{unreachable});
    // Holds for the three refusals together: too large, no data and no endpoint.
    EXPECT_TRUE(service.seen().empty());
}

TEST(ExportFile, DialogFollowsTheName) {
    struct Case {
        std::string name;
        std::optional<std::string> header;
        SaveDialog dialog;
    };
    const FileFilter png{"Image PNG", {"png"}};
    const FileFilter mp4{"Vidéo MP4", {"mp4"}};
    // The name comes from the X-File-Name header. One with a letter outside ASCII is dropped as if
    // absent, so "fidèles.mp4" ends up as the default picture name. An empty header is kept as an
    // empty name and does not fall back to the default. A video needs the exact ending ".mp4":
    // "MP4" in capitals and "mp4" without the dot count as pictures, while the bare ".mp4" is a
    // video.
    const Case cases[] = {
        {"no header", std::nullopt, {"Enregistrer l'image", "brivol.png", png}},
        {"video", "fidèles.mp4" + std::string(), {"Enregistrer l'image", "brivol.png", png}},
        {"ascii video", "fideles.mp4", {"Enregistrer la vidéo", "fideles.mp4", mp4}},
        {"upper-case extension", "fideles.MP4", {"Enregistrer l'image", "fideles.MP4", png}},
        {"picture with a tab", "a\tb.png", {"Enregistrer l'image", "a\tb.png", png}},
        {"empty", "", {"Enregistrer l'image", "", png}},
        {"too short for a video", "mp4", {"Enregistrer l'image", "mp4", png}},
        {"bare extension", ".mp4", {"Enregistrer la vidéo", ".mp4", mp4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh program for each case, so that the dialog list compared below holds this case's
        // dialog alone.
        Program program;
        const auto path = program.dir.path / "saved";
        program.shell.host().push_save_answer(path);
        RawBody body{"bytes of the file", {}};
        if (c.header)
            body.headers.emplace_back("X-File-Name", *c.header);
        EXPECT_EQ(wait(program.shell.call_raw("export_file", body)), (Answer{true, "true"}));
        EXPECT_EQ(program.shell.host().save_dialogs(), std::vector<SaveDialog>{c.dialog});
        EXPECT_EQ(read_text(path), "bytes of the file");
    }
}

TEST(ExportFile, Failures) {
    Program program;
    auto& host = program.shell.host();
    // A JSON call carries no raw body, which is reported before any dialog is shown.
    EXPECT_EQ(wait(program.shell.call("export_file", json::BufferedValue(json::Object{}))),
              (Answer{false, "\"Données du fichier manquantes.\""}));
    EXPECT_TRUE(host.save_dialogs().empty());

    // Cancelling is a successful answer whose value is false, not a failure.
    EXPECT_EQ(wait(program.shell.call_raw("export_file", RawBody{"x", {}})),
              (Answer{true, "false"}));

    host.push_save_answer(program.dir.path / "missing" / "a.png");
    EXPECT_EQ(
        wait(program.shell.call_raw("export_file", RawBody{"x", {}})),
        (Answer{false, "\"L'image n'a pas pu être enregistrée : No such file or directory\""}));
    // The error text follows the same choice as the dialog and speaks of a video for this name.
    // The header is found in lower case as well.
    host.push_save_answer(program.dir.path / "missing" / "a.mp4");
    EXPECT_EQ(
        wait(program.shell.call_raw("export_file", RawBody{"x", {{"x-file-name", "a.mp4"}}})),
        (Answer{false, "\"La vidéo n'a pas pu être enregistrée : No such file or directory\""}));
}

TEST(FetchImage, AddressMustBeHttps) {
    Program program;
    for (const std::string url :
         {"http://127.0.0.1/a.png", "HTTPS://example.org/a.png", "https:/", "", "ftp://x"}) {
        SCOPED_TRACE(url);
        json::Object args;
        args.emplace_back("url", json::BufferedValue(url));
        EXPECT_EQ(wait(program.shell.call("fetch_image", json::BufferedValue(std::move(args)))),
                  (Answer{false, "\"Adresse d'image invalide.\""}));
    }
    // An https address goes on to the download; a plain HTTP server cannot answer it.
    FakeHttpServer site;
    // The second round repeats the call in the same program, so a failed download must leave the
    // command able to answer again.
    for (int round = 0; round < 2; ++round) {
        json::Object args;
        args.emplace_back(
            "url",
            json::BufferedValue("https://127.0.0.1:" + std::to_string(site.port()) + "/a.png"));
        EXPECT_EQ(wait(program.shell.call("fetch_image", json::BufferedValue(std::move(args)))),
                  (Answer{false, "\"Image introuvable (le lien a peut-être expiré).\""}));
    }
}

// The address check needs https end to end; the rest runs over http on the loopback server.
TEST(FetchImage, MediaTypes) {
    FakeHttpServer site;
    // Built with the settings meant for exports, because the user agent checked at the end and the
    // redirect rule tested further down depend on them.
    HttpClient client(exports_client_settings());
    struct Case {
        std::optional<std::string> content_type;
        Result<std::string> result;
    };
    const std::string not_image = "Ce lien n'est pas une image.";
    // "UE5H" is the Base64 form of the 3 bytes "PNG". Parameters after the semicolon, and a space
    // before it, are cut from the media type. A missing type, or one with bytes outside ASCII, is
    // taken as JPEG; an empty one is present and not an image, so it is refused. The match on
    // "image/" is case-sensitive.
    const Case cases[] = {
        {"image/png", ok("data:image/png;base64,UE5H")},
        {"image/png; charset=binary", ok("data:image/png;base64,UE5H")},
        {"image/png ;q=1", ok("data:image/png;base64,UE5H")},
        {std::nullopt, ok("data:image/jpeg;base64,UE5H")},
        {"image/p\xc3\xa9", ok("data:image/jpeg;base64,UE5H")},
        {"Image/png", Error{not_image}},
        {"text/html", Error{not_image}},
        {"", Error{not_image}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type.value_or("(none)"));
        site.set("/a", {200, "PNG", c.content_type});
        EXPECT_EQ(download_image(client, site.base() + "/a"), c.result);
    }
    ASSERT_FALSE(site.seen().empty());
    EXPECT_EQ(site.seen()[0].user_agent, desktop_browser_user_agent);
}

TEST(FetchImage, StatusesAndSizes) {
    FakeHttpServer site;
    HttpClient client(exports_client_settings());
    const std::string not_found = "Image introuvable (le lien a peut-être expiré).";
    const std::string heavy = "Image trop lourde.";
    // Exactly the limit, which must pass; the cases below add one byte to go over it.
    const std::string exact(max_image_size, 'i');
    struct Case {
        std::string name;
        FakeHttpServer::Reply reply;
        Result<std::string> result;
    };
    // The size is checked in two places: against the announced length, which ends the download
    // early, and against the bytes received when no length was given. A 302 without a target is no
    // error here and yields an empty image. A transfer that breaks off, with 3 of 6 bytes sent,
    // passes on the transport's own message.
    const Case cases[] = {
        {"404", {404, "", "image/png"}, Error{not_found}},
        {"503", {503, "", "image/png"}, Error{not_found}},
        {"302 without a place", {302, "", "image/png"}, ok("data:image/png;base64,")},
        {"empty", {200, "", "image/png"}, ok("data:image/png;base64,")},
        {"exactly the limit",
         {200, exact, "image/png"},
         ok("data:image/png;base64," + base64_encode(exact))},
        // Announced too large: refused before the body, which never comes.
        {"announced", {200, exact + "i", "image/png", {}, true, 0}, Error{heavy}},
        {"received", {200, exact + "i", "image/png", {}, false}, Error{heavy}},
        {"broken off",
         {200, "abcdef", "image/png", {}, true, 3},
         Error{"Transferred a partial file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.set("/a", c.reply);
        EXPECT_EQ(download_image(client, site.base() + "/a"), c.result);
    }
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed_port()) + "/a";
    // No connection at all reads the same to the user as a 404.
    EXPECT_EQ(download_image(client, nowhere), Error{not_found});
}

TEST(FetchImage, RedirectsLeadToHttpsOnly) {
    FakeHttpServer site;
    // The target is plain http, and the client's settings do not follow a redirect there. The
    // first address may be http because download_image does not check it; that is done by the
    // fetch_image command.
    site.set("/a", {302, "", "text/plain", {{"Location", site.base() + "/b"}}});
    site.set("/b", {200, "PNG", "image/png"});
    HttpClient client(exports_client_settings());
    EXPECT_EQ(download_image(client, site.base() + "/a"),
              Error{"Image introuvable (le lien a peut-être expiré)."});
    ASSERT_EQ(site.seen().size(), 1u);  // /b never asked
}

TEST(ServiceHttp, CommandsReadTheEndpointAtEachCall) {
    FakeHttpServer service;
    service.set("/account/export", {200, "{}", "application/json"});
    service.set("/account/files", {200, "tar", "application/x-tar"});
    service.set("/assets", {200, R"({"id":"x","kind":"image"})", "application/json"});
    BridgedShell bridged;
    auto& shell = bridged.shell;
    const auto& dir = bridged.dir;
    // Sends an empty JSON object, so a command called this way has no raw body.
    const auto call = [&](const std::string& name) {
        return wait(shell.call(name, json::BufferedValue(json::Object{})));
    };

    ::setenv("BRIVOL_BACKEND_URL", endpoint_of(service).c_str(), 1);
    // The variable was set after the shell had started, and the command still finds the server,
    // because the endpoint is read at the time of the call.
    shell.host().push_save_answer(dir.path / "a.json");
    EXPECT_EQ(call("account_export"), (Answer{true, "true"}));
    shell.host().push_save_answer(dir.path / "a.tar");
    EXPECT_EQ(call("account_files_export"), (Answer{true, "true"}));
    // The service's JSON is passed on as text and then encoded as a JSON string for the page,
    // hence the escaped quotes.
    EXPECT_EQ(wait(shell.call_raw("asset_upload", RawBody{"png", {}})),
              (Answer{true, R"("{\"id\":\"x\",\"kind\":\"image\"}")"}));
    EXPECT_EQ(call("asset_upload"), (Answer{false, "\"Données du fichier manquantes.\""}));
    // Three requests for four calls: the upload without a body was refused before anything was
    // sent.
    EXPECT_EQ(service.seen().size(), 3u);

    // A ws:// endpoint on a public address is refused, also behind a local-looking prefix; one
    // that the check allows and the connection could not read sends nothing either, not even to
    // a port it names: no request, no dialog.
    const Answer refused{false, "\"" + unreachable + "\""};
    const std::string port = std::to_string(service.port());
    // Several of these name the fake server's port, so a careless reading of the address would
    // reach it and raise the request count.
    const std::string endpoints[] = {"ws://203.0.113.7/ws",
                                     "ws://127.0.0.1:" + port + "@203.0.113.7/ws",
                                     "ws://127.0.0.1:" + port + ":1/ws",
                                     "ws://[::1",
                                     "wss://user@127.0.0.1:" + port + "/ws",
                                     "wss://127.0.0.1:" + port + "?x/ws"};
    for (const auto& endpoint : endpoints) {
        SCOPED_TRACE(endpoint);
        ::setenv("BRIVOL_BACKEND_URL", endpoint.c_str(), 1);
        EXPECT_EQ(call("account_export"), refused);
        EXPECT_EQ(call("account_files_export"), refused);
        EXPECT_EQ(wait(shell.call_raw("asset_upload", RawBody{"png", {}})), refused);
    }
    ::unsetenv("BRIVOL_BACKEND_URL");
    // Both counts are still those of the successful calls at the top: the 18 refused ones, 6
    // endpoints with 3 commands each, added no request and no dialog.
    EXPECT_EQ(service.seen().size(), 3u);
    EXPECT_EQ(shell.host().save_dialogs().size(), 2u);
}

// The window's road: the page's Base64 body through the shell's message handling. Each command
// applies its own limit to the decoded size: asset_upload 12 MiB, export_file none.
TEST(PageBodies, EachCommandLimitsTheDecodedBody) {
    FakeHttpServer service;
    service.set("/assets", {200, R"({"id":"x","kind":"image"})", "application/json"});
    BridgedShell bridged;
    auto& shell = bridged.shell;
    const auto& dir = bridged.dir;
    ::setenv("BRIVOL_BACKEND_URL", endpoint_of(service).c_str(), 1);
    const Answer uploaded{true, R"("{\"id\":\"x\",\"kind\":\"image\"}")"};
    struct Case {
        std::string command;
        std::size_t size;
        Answer answer;
        bool read;  // whether the page's body was taken out
    };
    // 12 MiB divides by 3, so the limit encodes without padding, one byte less ends in "=" and two
    // less in "==". These three have the same encoded length, and the padding has to be counted to
    // know the decoded size. The export of 24 MiB and one byte is more than twice the upload limit
    // and still goes through.
    const Case cases[] = {
        {"asset_upload", max_asset_upload - 2, uploaded, true},
        {"asset_upload", max_asset_upload - 1, uploaded, true},
        {"asset_upload", max_asset_upload, uploaded, true},
        {"asset_upload",
         max_asset_upload + 1,
         {false, "\"Ce fichier est trop lourd (12 Mo au plus).\""},
         false},
        {"export_file", 24 * 1024 * 1024 + 1, {true, "true"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + std::to_string(c.size));
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        const auto saved = dir.path / "fideles.mp4";
        // Only export_file opens a save dialog; an answer queued for an upload would remain
        // unused.
        if (c.command == "export_file")
            shell.host().push_save_answer(saved);
        const auto sent = service.seen().size();
        auto message = std::make_shared<PageTexts>(std::nullopt, base64_encode(bytes),
                                                   R"({"x-file-name":"fideles.mp4"})");
        EXPECT_EQ(wait(shell.call_message(c.command, message, compiled_config().app_origin)),
                  c.answer);
        // The body that is too large must still be in place: its decoded size is worked out from
        // the text before anything is taken out of the message.
        EXPECT_EQ(message->read(), c.read);
        if (c.command == "export_file") {
            EXPECT_TRUE(read_file(saved, 64 * 1024 * 1024).value() == bytes);
        } else if (c.answer.ok) {
            ASSERT_EQ(service.seen().size(), sent + 1);
            EXPECT_TRUE(service.seen().back().body == bytes);
        } else {
            // A refused body causes no request.
            EXPECT_EQ(service.seen().size(), sent);
        }
    }
    ::unsetenv("BRIVOL_BACKEND_URL");
}
