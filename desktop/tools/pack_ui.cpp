// Build step: turns ui/ into the C++ table of embedded interface files (brotli streams, script
// hashes of the security policy, sub-resource integrity, fonts.css and the licences page).
//
// pack_ui --public DIR --fonts-list FILE --node-modules DIR --licences-list FILE
//         --dpkg-status FILE --doc-dir DIR --out FILE.cpp

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text.hpp"
#include "tool_files.hpp"

namespace fs = std::filesystem;

namespace {

using brivol::tools::cpp_literal;
using brivol::tools::fail;
using brivol::tools::read_file;
using brivol::tools::write_file_if_changed;

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Non-empty lines that are not comments.
std::vector<std::string> list_lines(const fs::path& path) {
    std::vector<std::string> out;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        auto t = trim(line);
        if (!t.empty() && t.front() != '#')
            out.push_back(t);
    }
    return out;
}

std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string digest_base64(const EVP_MD* md, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr) != 1)
        fail("digest failed");
    return base64(digest, size);
}

// Whether the bytes are compressed already (WOFF2 fonts, PNG pictures): brotli gains nothing on
// them at its slowest quality.
bool compressed_already(std::string_view data) {
    return data.starts_with("wOF2") || data.starts_with("\x89PNG\r\n\x1a\n");
}

std::string compress(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 1024, '\0');
    std::size_t size = out.size();
    const int quality = compressed_already(data) ? 1 : BROTLI_MAX_QUALITY;
    if (!BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        fail("brotli compression failed");
    out.resize(size);
    return out;
}

std::string html_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The value of `name="..."` inside one tag's text, or empty.
std::string attribute(std::string_view tag, std::string_view name) {
    const std::string needle = " " + std::string(name) + "=\"";
    const auto at = tag.find(needle);
    if (at == std::string_view::npos)
        return {};
    const auto start = at + needle.size();
    const auto end = tag.find('"', start);
    return end == std::string_view::npos ? std::string()
                                         : std::string(tag.substr(start, end - start));
}

// A link's address as a table key: "/x" or "x" (relative to the root page) becomes "/x".
std::string key_of(std::string_view page, std::string_view href) {
    if (href.starts_with("/"))
        return std::string(href);
    const auto dir = page.substr(0, page.rfind('/') + 1);
    return std::string(dir) + std::string(href);
}

using Files = std::map<std::string, std::string>;  // key -> content

// Every inline script's hash, and the page with an integrity attribute on each local link.
std::string seal_page(const std::string& key, std::string page, const Files& files,
                      std::vector<std::string>& hashes) {
    for (std::size_t at = 0; (at = page.find("<script", at)) != std::string::npos;) {
        const auto open_end = page.find('>', at);
        const auto close = page.find("</script>", open_end);
        if (open_end == std::string::npos || close == std::string::npos)
            fail(key + ": unclosed script element");
        const auto tag = std::string_view(page).substr(at, open_end - at);
        if (attribute(tag, "src").empty()) {
            const auto text = std::string_view(page).substr(open_end + 1, close - open_end - 1);
            hashes.push_back("'sha256-" + digest_base64(EVP_sha256(), text) + "'");
        }
        at = close;
    }
    for (std::size_t at = 0; (at = page.find("<link", at)) != std::string::npos;) {
        const auto end = page.find('>', at);
        if (end == std::string::npos)
            fail(key + ": unclosed link element");
        const auto tag = page.substr(at, end - at);
        const auto href = attribute(tag, "href");
        if (!href.empty() && href.find(':') == std::string::npos) {
            const auto target = files.find(key_of(key, href));
            if (target == files.end())
                fail(key + ": link to a missing file " + href);
            if (!attribute(tag, "integrity").empty())
                fail(key + ": integrity already set on " + href);
            const auto insert_at = page[end - 1] == '/' ? end - 1 : end;
            page.insert(insert_at, " integrity=\"sha384-" +
                                       digest_base64(EVP_sha384(), target->second) + "\"");
        }
        at = end;
    }
    return page;
}

// One @font-face block of a fontsource style sheet.
struct FontFace {
    std::string family, style, weight, file, unicode_range;
};

std::string css_value(std::string_view block, std::string_view property) {
    const auto at = block.find(std::string(property) + ":");
    if (at == std::string_view::npos)
        return {};
    const auto start = at + property.size() + 1;
    const auto end = block.find(';', start);
    return trim(block.substr(start, end - start));
}

std::vector<FontFace> parse_faces(std::string_view css) {
    std::vector<FontFace> faces;
    for (std::size_t at = 0; (at = css.find("@font-face", at)) != std::string_view::npos;) {
        const auto open = css.find('{', at);
        const auto close = css.find('}', open);
        const auto block = css.substr(open + 1, close - open - 1);
        FontFace face;
        face.family = css_value(block, "font-family");
        face.style = css_value(block, "font-style");
        face.weight = css_value(block, "font-weight");
        face.unicode_range = css_value(block, "unicode-range");
        const auto src = css_value(block, "src");
        const auto url = src.find("url(./files/");
        const auto url_end = src.find(".woff2)", url);
        if (url == std::string::npos || url_end == std::string::npos)
            fail("font face without a woff2 file");
        face.file = src.substr(url + 12, url_end + 6 - url - 12);
        faces.push_back(face);
        at = close;
    }
    return faces;
}

// The subset a fontsource file belongs to: "latin" or "latin-ext", else empty.
std::string subset_of(std::string_view file) {
    if (file.find("-latin-ext-") != std::string_view::npos)
        return "latin-ext";
    if (file.find("-latin-") != std::string_view::npos)
        return "latin";
    return {};
}

std::string package_version(const fs::path& package_dir) {
    const auto json = read_file(package_dir / "package.json");
    const auto at = json.find("\"version\"");
    const auto open = json.find('"', json.find(':', at) + 1);
    const auto close = json.find('"', open + 1);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos)
        fail("no version in " + (package_dir / "package.json").string());
    return json.substr(open + 1, close - open - 1);
}

// One font family as the licences page names it.
struct FontCredit {
    std::string file_name, package, version, licence_key;
};

void pack_fonts(const fs::path& list, const fs::path& node_modules, Files& files,
                std::vector<FontCredit>& credits) {
    std::string css = "/* Fonts offered to overlays. */\n";
    for (const auto& line : list_lines(list)) {
        const auto w = words(line);
        if (w.size() < 4)
            fail("bad line in fonts list: " + line);
        const auto& package = w[0];
        const auto& name = w[1];
        const auto& licence = w.back();
        const auto dir = node_modules / package;
        const auto licence_key = "/fonts/licenses/" + licence + ".txt";
        files[licence_key] = read_file(dir / "LICENSE");
        credits.push_back({name, package, package_version(dir), licence_key});
        if (w[2] == "variable") {
            for (const auto& face : parse_faces(read_file(dir / "wght.css")))
                if (subset_of(face.file) == "latin")
                    files["/fonts/" + name + "-variable.woff2"] =
                        read_file(dir / "files" / face.file);
            continue;
        }
        int index = 0;
        for (std::size_t i = 2; i + 1 < w.size(); ++i) {
            for (const auto& face : parse_faces(read_file(dir / (w[i] + ".css")))) {
                const auto subset = subset_of(face.file);
                if (subset.empty())
                    continue;
                const auto file = name + "-" + subset + "-" + std::to_string(index++) + ".woff2";
                files["/fonts/" + file] = read_file(dir / "files" / face.file);
                css += "@font-face {\n  font-family: " + face.family +
                       ";\n  font-style: " + face.style +
                       ";\n  font-display: swap;\n  font-weight: " + face.weight +
                       ";\n  src: url(fonts/" + file + ") format('woff2');\n";
                if (!face.unicode_range.empty())
                    css += "  unicode-range: " + face.unicode_range + ";\n";
                css += "}\n";
            }
        }
        if (index == 0)
            fail("no latin font file for " + package);
    }
    files["/fonts.css"] = css;
}

// A Debian package's version and source name from the dpkg status file.
struct PackageInfo {
    std::string version, source;
};

std::map<std::string, PackageInfo> read_dpkg_status(const fs::path& path) {
    std::map<std::string, PackageInfo> out;
    std::istringstream in(read_file(path));
    std::string package;
    PackageInfo info;
    bool installed = false;
    auto flush = [&] {
        if (!package.empty() && installed)
            out.emplace(package, info);
        package.clear();
        info = {};
        installed = false;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            flush();
            continue;
        }
        if (line.starts_with("Package: "))
            package = line.substr(9);
        else if (line.starts_with("Version: "))
            info.version = line.substr(9);
        else if (line.starts_with("Source: "))
            info.source = words(line.substr(8)).front();
        else if (line.starts_with("Status: "))
            installed = line.ends_with(" installed");
    }
    flush();
    return out;
}

// What a machine-readable copyright file says of its main files.
struct Copyright {
    std::string upstream_name, licence, holders;
};

Copyright read_copyright(const std::string& text) {
    Copyright out;
    if (!text.starts_with("Format:"))
        return out;
    std::istringstream in(text);
    std::string field;
    bool main_files = false;
    bool done = false;
    for (std::string line; std::getline(in, line) && !done;) {
        if (trim(line).empty()) {
            if (main_files)
                done = true;
            field.clear();
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (main_files && field == "Copyright" && out.holders.size() < 200)
                out.holders += (out.holders.empty() ? "" : ", ") + trim(line);
            continue;
        }
        const auto colon = line.find(':');
        field = line.substr(0, colon);
        const auto value =
            colon == std::string::npos ? std::string() : trim(line.substr(colon + 1));
        if (field == "Upstream-Name")
            out.upstream_name = value;
        else if (field == "Files")
            main_files = value == "*" || value.starts_with("* ");
        else if (main_files && field == "Copyright")
            out.holders = value;
        else if (main_files && field == "License")
            out.licence = value;
    }
    std::string single;  // one line, runs of blanks folded
    for (char c : out.holders) {
        const bool blank = c == ' ' || c == '\t';
        if (!(blank && !single.empty() && single.back() == ' '))
            single += blank ? ' ' : c;
    }
    if (single.size() > 200) {
        single = single.substr(0, brivol::utf8_floor(single, 200)) + "…";
    }
    out.holders = single;
    return out;
}

std::string licences_page(const std::vector<FontCredit>& fonts, const fs::path& list,
                          const fs::path& dpkg_status, const fs::path& doc_dir) {
    const auto installed = read_dpkg_status(dpkg_status);
    std::vector<std::string> texts;
    auto text_number = [&texts](const std::string& text) {
        const auto it = std::find(texts.begin(), texts.end(), text);
        if (it != texts.end())
            return static_cast<std::size_t>(it - texts.begin()) + 1;
        texts.push_back(text);
        return texts.size();
    };
    std::string html =
        "<!doctype html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Licences des logiciels libres · Brivol</title>\n<style>\n"
        "body { margin: 0 auto; max-width: 60rem; padding: 2rem; background: #09090b; "
        "color: #e4e4e7; font-family: system-ui, sans-serif; line-height: 1.5; }\n"
        "a { color: #a5b4fc; }\nh1, h2 { color: #fafafa; }\n"
        "pre { white-space: pre-wrap; background: #18181b; padding: 1rem; border-radius: 8px; "
        "font-size: 0.8rem; }\n</style>\n</head>\n<body>\n"
        "<h1>Licences des logiciels libres</h1>\n"
        "<p>Brivol est fait avec des logiciels libres. Voici leurs auteurs et leurs licences, "
        "comme elles le demandent. Merci à eux.</p>\n<h2>Icônes et polices</h2>\n<ul>\n"
        "<li>Logo de Brivol, dessiné pour le programme</li>\n";
    for (const auto& font : fonts)
        html += "<li>Police " + html_escape(font.file_name) + " (" + html_escape(font.package) +
                " " + html_escape(font.version) + ", <a href=\"" + font.licence_key +
                "\">licence</a>)</li>\n";
    html += "</ul>\n<h2>Bibliothèques</h2>\n<ul>\n";
    for (const auto& package : list_lines(list)) {
        const auto info = installed.find(package);
        if (info == installed.end())
            fail("package not installed: " + package);
        const auto text = read_file(doc_dir / package / "copyright");
        const auto copyright = read_copyright(text);
        const auto number = std::to_string(text_number(text));
        auto name = copyright.upstream_name;
        if (name.empty())
            name = info->second.source.empty() ? package : info->second.source;
        html += "<li>" + html_escape(name) + " " + html_escape(info->second.version) + " (" +
                html_escape(copyright.licence.empty() ? "voir le texte" : copyright.licence) + ")";
        if (!copyright.holders.empty())
            html += " par " + html_escape(copyright.holders);
        html += ", paquet " + html_escape(package) + " : <a href=\"#t" + number + "\">texte " +
                number + "</a></li>\n";
    }
    html += "</ul>\n<h2>Textes des licences</h2>\n";
    for (std::size_t i = 0; i < texts.size(); ++i)
        html += "<pre id=\"t" + std::to_string(i + 1) + "\">" + html_escape(texts[i]) + "</pre>\n";
    html += "</body>\n</html>\n";
    return html;
}

void add_public(const fs::path& dir, Files& files) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        const auto relative = fs::relative(entry.path(), dir).generic_string();
        files["/" + relative] = read_file(entry.path());
    }
}

std::string generate(const Files& files,
                     const std::map<std::string, std::vector<std::string>>& pages) {
    std::map<std::string, std::size_t> blob_of;  // content -> blob index
    std::vector<std::string> blobs;
    std::vector<std::pair<std::string, std::size_t>> entries;
    for (const auto& [key, content] : files) {
        auto [it, added] = blob_of.emplace(content, blobs.size());
        if (added)
            blobs.push_back(compress(content));
        entries.emplace_back(key, it->second);
    }
    std::string out =
        "// Generated from ui/ by pack_ui at build time; do not edit.\n"
        "#include \"assets.hpp\"\n\n#include <array>\n\nnamespace brivol {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < blobs.size(); ++i)
        out +=
            "constexpr char blob_" + std::to_string(i) + "[] =\n" + cpp_literal(blobs[i]) + ";\n\n";
    out += "constexpr std::array<AssetEntry, " + std::to_string(entries.size()) + "> entries{{\n";
    for (const auto& [key, blob] : entries) {
        const auto name = "blob_" + std::to_string(blob);
        out += "    {" + cpp_literal(key) + ", std::string_view(" + name + ", sizeof " + name +
               " - 1)},\n";
    }
    // Every script file's hash goes to the policy of every page.
    std::vector<std::string> globals;
    for (const auto& [key, content] : files)
        if (key.ends_with(".js") || key.ends_with(".mjs"))
            globals.push_back("'sha256-" + digest_base64(EVP_sha256(), content) + "'");
    out += "}};\n\nconstexpr std::array<std::string_view, " + std::to_string(globals.size()) +
           "> global_hashes{{";
    for (const auto& hash : globals) out += cpp_literal(hash) + ", ";
    out += "}};\n\n";
    std::string page_list;
    std::size_t page_index = 0;
    for (const auto& [page, hashes] : pages) {
        const auto name = "page_" + std::to_string(page_index++);
        out += "constexpr std::array<std::string_view, " + std::to_string(hashes.size()) + "> " +
               name + "{{";
        for (const auto& hash : hashes) out += cpp_literal(hash) + ", ";
        out += "}};\n";
        page_list += "    {" + cpp_literal(page) + ", " + name + "},\n";
    }
    out += "\nconstexpr std::array<PageScriptHashes, " + std::to_string(pages.size()) +
           "> page_hashes{{\n" + page_list +
           "}};\n\n}  // namespace\n\n"
           "const AssetTable& embedded_assets() {\n"
           "    static const AssetTable table{entries, global_hashes, page_hashes};\n"
           "    return table;\n}\n\n}  // namespace brivol\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::map<std::string, std::string> options;
        for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
        auto option = [&options](const std::string& name) -> fs::path {
            const auto it = options.find(name);
            if (it == options.end())
                fail("missing option " + name);
            return it->second;
        };
        Files files;
        add_public(option("--public"), files);
        std::vector<FontCredit> credits;
        pack_fonts(option("--fonts-list"), option("--node-modules"), files, credits);
        files["/licences.html"] = licences_page(credits, option("--licences-list"),
                                                option("--dpkg-status"), option("--doc-dir"));
        std::map<std::string, std::vector<std::string>> pages;
        for (auto& [key, content] : files) {
            if (!key.ends_with(".html"))
                continue;
            std::vector<std::string> hashes;
            content = seal_page(key, content, files, hashes);
            pages[key] = hashes;
        }
        write_file_if_changed(option("--out"), generate(files, pages));
    } catch (const std::exception& e) {
        std::cerr << "pack_ui: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
