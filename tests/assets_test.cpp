/*
 * Checks how files are found, decoded and served with their headers, first on a small hand-made
 * table and then on the table embedded in the program. SmallTable compresses its texts with
 * brotli, so the Assets tests run the same lookup and decoding as the real data. The
 * EmbeddedAssets tests read the shipped pages and compare them with each other: script hashes with
 * the policy, link integrity with the linked files, and style sheets with the fonts. Counts such
 * as 62 fonts or 3 links are exact and have to change together with the embedded files.
 */
#include "assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

namespace brivol {
namespace {

std::string brotli(std::string_view text) {
    // The encoder's own upper bound plus some room, so that even tiny inputs fit. size goes in as
    // the capacity and comes back as the length written, to which the buffer is then cut.
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 64, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::string digest(const EVP_MD* md, std::string_view data) {
    unsigned char raw[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), raw, &size, md, nullptr);
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // zero byte. For SHA-256 that is 4 * ((32 + 2) / 3) + 1 = 45 bytes of room; the function
    // returns 44, and the resize drops the zero.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data()), raw, static_cast<int>(size))));
    return out;
}

std::string header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return "<none>";
}

// A small table of real brotli streams, sorted by key like the generated one.
struct SmallTable {
    std::vector<std::string> stored;
    std::vector<AssetEntry> entries;
    std::array<std::string_view, 1> global{"'sha256-global'"};
    std::array<std::string_view, 2> index_hashes{"'sha256-a'", "'sha256-b'"};
    // Refers to index_hashes of the same object, so only /index.html has hashes of its own; other
    // pages get just the global one.
    std::array<PageScriptHashes, 1> pages{{{"/index.html", index_hashes}}};
    AssetTable table;

    SmallTable(std::initializer_list<std::pair<std::string_view, std::string>> list) {
        std::vector<std::pair<std::string_view, std::string>> files(list);
        std::sort(files.begin(), files.end());
        // The entries point into these strings, and a short string keeps its bytes inside the
        // string object. Without the reserve, a growing vector would move the strings and leave
        // earlier entries dangling.
        stored.reserve(files.size());
        for (const auto& [key, content] : files) {
            // The marker text is replaced by bytes that are no brotli stream, which gives an entry
            // that is present in the table but cannot be decoded.
            stored.push_back(content == "<broken>" ? std::string("\x1b\x03not brotli")
                                                   : brotli(content));
            entries.push_back({key, stored.back()});
        }
        // Has to come after the loop: the table refers to the storage of entries, which may still
        // move while entries are added.
        table = {entries, global, pages};
    }
    SmallTable(const SmallTable&) = delete;  // the table points into its own members
};

// Returning the braced temporary builds the object directly in the caller's variable, so the
// deleted copy constructor is not needed and the inner pointers stay valid.
SmallTable sample() {
    return SmallTable{
        {"/index.html", "<!doctype html><title>start</title>"},
        {"/licences.html", "<!doctype html><title>licences</title>"},
        {"/guide/index.html", "<!doctype html><title>guide</title>"},
        {"/app.css", "body{}"},
        {"/frame.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>1</script></svg>"},
        {"/broken.txt", "<broken>"},
    };
}

TEST(Assets, ServesByTheFourTries) {
    const auto small = sample();
    const auto source = make_asset_source(small.table);
    const auto config = compiled_config();
    struct Case {
        std::string_view path, body;
    };
    // The cases show the tries: the path itself, the path with .html (/licences), the path with
    // /index.html (/guide), and last the start page. A missing leading slash is added first. An
    // entry that does not decode counts as missing, so /broken.txt also ends at the start page,
    // with status 200.
    const Case cases[] = {
        {"", "<!doctype html><title>start</title>"},
        {"/", "<!doctype html><title>start</title>"},
        {"/index.html", "<!doctype html><title>start</title>"},
        {"/licences", "<!doctype html><title>licences</title>"},
        {"/licences.html", "<!doctype html><title>licences</title>"},
        {"/guide", "<!doctype html><title>guide</title>"},
        {"/app.css", "body{}"},
        {"app.css", "body{}"},
        {"/nothing/here", "<!doctype html><title>start</title>"},
        {"/broken.txt", "<!doctype html><title>start</title>"},
        {"/INDEX.HTML", "<!doctype html><title>start</title>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "path \"" << c.path << "\"");
        const auto response = serve_asset(*source, c.path, config);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST(Assets, AnswersNotFoundWithoutAStartPage) {
    // Without /index.html the last try has nothing to fall back on, which is the way to a 404.
    const SmallTable small{{"/a.txt", "a"}};
    const auto response = serve_asset(*make_asset_source(small.table), "/b.txt", compiled_config());
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "");
}

TEST(Assets, SendsThePolicyWithThePageHashesOnPagesOnly) {
    const auto small = sample();
    const auto source = make_asset_source(small.table);
    const auto config = compiled_config();
    const std::string frames = "; frame-ancestors 'none'";
    struct Case {
        std::string_view path;
        std::string policy;
    };
    // The hashes of the page come first and the global one last. The path / has to be resolved to
    // /index.html before its hashes are looked up, or it would get the global one alone.
    const Case cases[] = {
        {"/", csp_header(config, {"'sha256-a'", "'sha256-b'", "'sha256-global'"}) + frames},
        {"/licences", csp_header(config, {"'sha256-global'"}) + frames},
        {"/app.css", "<none>"},
        // A picture that can hold script gets the policy too.
        {"/frame.svg", csp_header(config, {"'sha256-global'"}) + frames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = serve_asset(*source, c.path, config);
        EXPECT_EQ(header(response, "Content-Security-Policy"), c.policy);
        EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    }
    // The table builds its expected policies with csp_header itself, so these two literal checks
    // are what pins the text that function produces.
    EXPECT_NE(cases[0].policy.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-a' 'sha256-b' "
                                   "'sha256-global'"),
              std::string::npos);
    EXPECT_NE(cases[0].policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
}

TEST(Assets, DerivesContentTypes) {
    struct Case {
        std::string_view key, content, type;
    };
    // A known extension decides without regard to case, even for empty content. Keys without one
    // are judged by their bytes: a PNG or wasm signature, a doctype after leading blanks, then
    // valid UTF-8 as plain text, and octet-stream for the rest. The wasm sample passes its length
    // of 8 because it starts with a zero byte, which would otherwise end the literal at once.
    const Case cases[] = {
        {"/index.html", "", "text/html; charset=utf-8"},
        {"/app-1234.js", "", "text/javascript; charset=utf-8"},
        {"/styles.css", "", "text/css; charset=utf-8"},
        {"/app_bg.wasm", "", "application/wasm"},
        {"/logo.png", "", "image/png"},
        {"/LOGO.PNG", "", "image/png"},
        {"/logo.svg", "", "image/svg+xml"},
        {"/fonts/a.woff2", "", "font/woff2"},
        {"/fonts/licenses/a.txt", "", "text/plain; charset=utf-8"},
        {"/data.json", "", "application/json"},
        {"/picture", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/module", std::string_view("\0asm\1\0\0\0", 8), "application/wasm"},
        {"/page", "  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
        {"/notes", "Déjà vu\n", "text/plain; charset=utf-8"},
        {"/blob", "\xff\xfe\x01", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(content_type_for(c.key, c.content), c.type);
    }
}

// Unlike serve_asset, find_asset tries nothing else: it adds no slash or extension and has no
// start page to fall back on.
TEST(Assets, FindsOnlyExactKeys) {
    const auto small = sample();
    struct Case {
        std::string_view key;
        bool found;
    };
    const Case cases[] = {{"/app.css", true}, {"/app.cs", false}, {"/app.css ", false},
                          {"app.css", false}, {"/", false},       {"/index.html", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(find_asset(small.table, c.key) != nullptr, c.found);
    }
    EXPECT_EQ(read_asset(small.table, "/broken.txt"), std::nullopt);
}

// The start script of the embedded start page, exactly as hashed.
std::string inline_script(const std::string& page) {
    const auto open = page.find("<script type=\"module\">");
    // The script begins just after its opening tag and is cut without trimming, because a browser
    // hashes every byte between the tags, blanks and line breaks included.
    const auto start = page.find('>', open) + 1;
    return page.substr(start, page.find("</script>", start) - start);
}

TEST(EmbeddedAssets, EveryEntryDecodesAndKeysAreSortedAndUnique) {
    const auto& table = embedded_assets();
    ASSERT_GT(table.entries.size(), 60u);
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const auto key = table.entries[i].key;
        SCOPED_TRACE(key);
        EXPECT_TRUE(key.starts_with("/"));
        EXPECT_EQ(key.find_first_of("?#"), std::string_view::npos);
        if (i > 0) {
            // Strictly less proves both the sorting and the uniqueness, since two equal neighbours
            // would fail too.
            EXPECT_LT(table.entries[i - 1].key, key);
        }
        EXPECT_TRUE(read_asset(table, key).has_value());
    }
}

TEST(EmbeddedAssets, StartPageScriptIsAllowedByItsHash) {
    const auto source = embedded_asset_source();
    const auto config = compiled_config();
    const auto response = serve_asset(*source, "/", config);
    ASSERT_EQ(response.status, 200);
    const auto hash = "'sha256-" + digest(EVP_sha256(), inline_script(response.body)) + "'";
    // Exactly one hash is expected, so a second hash listed for the start page would fail here.
    const std::vector<std::string> expected{hash};
    EXPECT_EQ(source->script_hashes("/index.html"), expected);
    EXPECT_EQ(header(response, "Content-Security-Policy"),
              csp_header(config, {hash}) + "; frame-ancestors 'none'");
    EXPECT_NE(response.body.find("<html lang=\"fr\">"), std::string::npos);
    EXPECT_NE(response.body.find("<title>Brivol</title>"), std::string::npos);
    EXPECT_NE(response.body.find("core.invoke(\"server_connected\")"), std::string::npos);
    EXPECT_NE(response.body.find("event.listen(\"server-connection\""), std::string::npos);
}

// The start page shows the link to the service and what the program does meanwhile: it reacts
// to the live; it shows none of its events.
TEST(EmbeddedAssets, StartPageSaysWhatTheProgramDoes) {
    const auto page = *embedded_asset_source()->get("/index.html");
    const std::string texts[] = {
        "Connecté au serveur Brivol",
        "Brivol réagit à ton live tant que cette fenêtre reste ouverte.",
        "Serveur Brivol injoignable",
        "L'application réessaie toute seule, patiente un instant.",
    };
    for (const auto& text : texts) EXPECT_NE(page.find(text), std::string::npos) << text;
    EXPECT_EQ(page.find("évènements"), std::string::npos);
}

TEST(EmbeddedAssets, LinksCarryTheIntegrityOfTheirFiles) {
    const auto source = embedded_asset_source();
    const auto page = *source->get("/index.html");
    int links = 0;
    for (std::size_t at = 0; (at = page.find("<link", at)) != std::string::npos; ++at) {
        const auto tag = page.substr(at, page.find('>', at) - at);
        // The 7 is the length of the searched text, from the space to the opening quote, so
        // href_at stands on the first character of the address. The leading space keeps names that
        // merely end in href from matching.
        const auto href_at = tag.find(" href=\"") + 7;
        const auto href = tag.substr(href_at, tag.find('"', href_at) - href_at);
        SCOPED_TRACE(href);
        const auto file = source->get(href);
        ASSERT_TRUE(file.has_value());
        // The digest is taken over the decoded file, because that is what the browser receives and
        // checks, not over the stored brotli stream.
        EXPECT_NE(tag.find(" integrity=\"sha384-" + digest(EVP_sha384(), *file) + "\""),
                  std::string::npos);
        ++links;
    }
    EXPECT_EQ(links, 3);  // icon and the two style sheets
}

TEST(EmbeddedAssets, LicencesPageHasNoScriptAndNamesEveryFont) {
    const auto source = embedded_asset_source();
    const auto response = serve_asset(*source, "/licences", compiled_config());
    ASSERT_EQ(response.status, 200);
    const auto& page = response.body;
    // The status alone proves little, since an unknown path is answered with the start page and
    // 200 as well. The title shows that the licences page itself was served.
    EXPECT_NE(page.find("<title>Licences des logiciels libres · Brivol</title>"),
              std::string::npos);
    EXPECT_NE(page.find("Brivol est fait avec des logiciels libres. Voici leurs auteurs et leurs "
                        "licences, comme elles le demandent. Merci à eux."),
              std::string::npos);
    for (const auto* heading : {"Icônes et polices", "Bibliothèques", "Textes des licences"})
        EXPECT_NE(page.find(heading), std::string::npos) << heading;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_TRUE(source->script_hashes("/licences.html").empty());
    for (const auto* library : {"brotli", "libssl3", "libwebkit2gtk-4.1-0", "libgtk-3-0"})
        EXPECT_NE(page.find(library), std::string::npos) << library;
    EXPECT_NE(page.find("id=\"t1\""), std::string::npos);
    // The loop goes by the embedded keys, so a font licence that is added later needs its link on
    // the page to pass.
    for (const auto& key : source->keys()) {
        if (key.starts_with("/fonts/licenses/")) {
            EXPECT_NE(page.find("href=\"" + key + "\""), std::string::npos) << key;
        }
    }
}

TEST(EmbeddedAssets, FontSheetNamesOnlyEmbeddedFonts) {
    const auto source = embedded_asset_source();
    std::set<std::string> fonts;
    for (const auto& key : source->keys())
        if (key.ends_with(".woff2")) {
            fonts.insert(key);
            EXPECT_TRUE(source->get(key)->starts_with("wOF2")) << key;
        }
    EXPECT_EQ(fonts.size(), 62u);
    std::set<std::string> named;
    for (const auto* sheet : {"/fonts.css", "/styles.css"}) {
        const auto css = *source->get(sheet);
        // For url(fonts/a.woff2) found at 0, the closing bracket is at 17, so 17 - 0 - 4 = 13
        // characters from position 4 give fonts/a.woff2; with the slash in front this is the key.
        for (std::size_t at = 0; (at = css.find("url(fonts/", at)) != std::string::npos; ++at)
            named.insert("/" + css.substr(at + 4, css.find(')', at) - at - 4));
    }
    // Equality works both ways: a sheet may not name a font that is not embedded, and no embedded
    // font may go unnamed. The set merges a font named more than once.
    EXPECT_EQ(named, fonts);
    const auto css = *source->get("/fonts.css");
    std::size_t faces = 0, swaps = 0;
    for (std::size_t at = 0; (at = css.find("@font-face", at)) != std::string::npos; ++at) ++faces;
    for (std::size_t at = 0; (at = css.find("font-display: swap", at)) != std::string::npos; ++at)
        ++swaps;
    EXPECT_EQ(faces, 60u);
    EXPECT_EQ(swaps, faces);
    EXPECT_EQ(css.find("http"), std::string::npos);  // no font from the network
}

TEST(EmbeddedAssets, LogoIsAPicture) {
    // If the picture were missing, the start page would come back with status 200, so the type and
    // the signature are what tell the two apart.
    const auto response = serve_asset(*embedded_asset_source(), "/logo.png", compiled_config());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "image/png");
    EXPECT_TRUE(response.body.starts_with("\x89PNG"));
}

}  // namespace
}  // namespace brivol
