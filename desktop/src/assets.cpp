/*
 * Serves the interface's files from a table of Brotli-compressed entries built into the program. A
 * request goes through serve_asset, which tries a few keys on an AssetSource; TableSource finds
 * the entry by binary search and decompresses it anew on each call. The type is then chosen from
 * the key or, failing that, from the bytes, and it decides whether the response carries a content
 * security policy with the page's script hashes. The table is only read and must outlive each
 * source made on it.
 */
#include "assets.hpp"

#include "platform/c_handle.hpp"
#include "platform/files.hpp"
#include "text.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace brivol {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text made only of white space ends here, as the subtraction below needs a real position. For
    // a space, a newline and "<html", first is 2 and last is 6, which gives 5 characters.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Text: well-formed UTF-8 without control characters other than white space.
bool is_text(std::string_view content) {
    // Read as unsigned, bytes from 0x80 up do not turn negative and pass for control characters;
    // is_utf8 judges them.
    for (unsigned char c : content)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f)
            return false;
    return is_utf8(content);
}

std::optional<std::string> decompress(std::string_view stored) {
    // The handle frees the decoder on each way out of the function.
    CHandle<BrotliDecoderState, BrotliDecoderDestroyInstance> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return std::nullopt;
    std::string out;
    auto available_in = stored.size();
    auto next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
    std::array<std::uint8_t, 64 * 1024> chunk{};
    for (;;) {
        // The output space starts afresh on each turn, while the decoder itself advances next_in
        // and available_in. A turn that leaves available_out at 46,608 of 65,536 has produced
        // 18,928 bytes, and just those are appended.
        auto available_out = chunk.size();
        auto next_out = chunk.data();
        const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        // Bytes left over after the end of the stream make the entry invalid.
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return available_in == 0 ? std::optional(std::move(out)) : std::nullopt;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        return std::nullopt;  // an error, or a stream cut short
    }
}

}  // namespace

// The entries must be sorted by key, byte by byte, or the search misses files that exist.
// lower_bound gives the first key not below the wanted one, hence the test for equality. The
// pointer leads into the table.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
    const auto it =
        std::lower_bound(table.entries.begin(), table.entries.end(), key,
                         [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    return it != table.entries.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> read_asset(const AssetTable& table, std::string_view key) {
    const auto* entry = find_asset(table, key);
    if (!entry)
        return std::nullopt;
    return decompress(entry->stored);
}

// The page's own hashes come first, then those shared by all pages. A page without an entry gets
// the shared ones alone. The views point into the table.
std::vector<std::string_view> script_hashes(const AssetTable& table, std::string_view page) {
    std::vector<std::string_view> hashes;
    for (const auto& p : table.page_hashes)
        if (p.page == page)
            hashes.insert(hashes.end(), p.hashes.begin(), p.hashes.end());
    hashes.insert(hashes.end(), table.global_hashes.begin(), table.global_hashes.end());
    return hashes;
}

// The suffix wins over the content, whatever its case: "logo.PNG" is image/png even if its bytes
// are something else. The bytes are looked at only when no suffix matches.
std::string content_type_for(std::string_view key, std::string_view content) {
    struct Type {
        std::string_view suffix, type;
    };
    // No suffix here is the ending of another, so the order of the rows does not affect the
    // result.
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".wasm", "application/wasm"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& t : types)
        if (ends_with_ignoring_ascii_case(key, t.suffix))
            return std::string(t.type);
    if (content.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    // The length is given because the signature starts with a zero byte: taken as a plain C string
    // it would be empty, and any content would match.
    if (content.starts_with(std::string_view("\0asm", 4)))
        return "application/wasm";
    if (content.starts_with("wOF2"))
        return "font/woff2";
    // "<!doctype html" is 14 characters long, so up to 50 bytes of leading white space still leave
    // it whole within the first 64.
    const std::string head = to_ascii_lower(trim(content.substr(0, 64)).substr(0, 14));
    if (head.starts_with("<!doctype html") || head.starts_with("<html"))
        return "text/html; charset=utf-8";
    if (is_text(content))
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

namespace {

// The embedded table behind AssetSource.
class TableSource final : public AssetSource {
public:
    explicit TableSource(const AssetTable& table) : table_(table) {}
    std::optional<std::string> get(std::string_view key) const override {
        return read_asset(table_, key);
    }
    std::vector<std::string> keys() const override {
        std::vector<std::string> out;
        for (const auto& entry : table_.entries) out.emplace_back(entry.key);
        return out;
    }
    std::vector<std::string> script_hashes(std::string_view page) const override {
        // The qualified name is needed, as the member of the same name hides the free function.
        const auto hashes = brivol::script_hashes(table_, page);
        return {hashes.begin(), hashes.end()};
    }

private:
    const AssetTable& table_;
};

}  // namespace

std::shared_ptr<const AssetSource> make_asset_source(const AssetTable& table) {
    return std::make_shared<TableSource>(table);
}

std::shared_ptr<const AssetSource> embedded_asset_source() {
    return make_asset_source(embedded_assets());
}

namespace {

// Document types whose pages can run script, and so need the policy.
bool can_run_script(std::string_view content_type) {
    // Parameters are cut off before comparing: "text/html; charset=utf-8" becomes "text/html".
    // Without a semicolon, find gives npos and the whole text is kept.
    const auto mime = content_type.substr(0, content_type.find(';'));
    return mime == "text/html" || mime == "image/svg+xml" || mime == "application/xhtml+xml" ||
           mime == "text/xml" || mime == "application/xml" || mime == "text/xsl";
}

}  // namespace

AssetResponse serve_asset(const AssetSource& assets, std::string_view path,
                          const AppConfig& config) {
    std::string requested(path.empty() ? "/index.html" : path);
    if (requested.front() != '/')
        requested.insert(0, "/");
    // For "/settings" the keys are "/settings", "/settings.html", "/settings/index.html" and
    // "/index.html". An unknown path thus gets the index page, and the 404 below is reached only
    // when that page cannot be read either.
    const std::string tries[] = {requested, requested + ".html", requested + "/index.html",
                                 "/index.html"};
    for (const auto& key : tries) {
        auto body = assets.get(key);
        if (!body)
            continue;  // an undecodable value counts as a missing file
        AssetResponse response;
        response.content_type = content_type_for(key, *body);
        response.headers.emplace_back("Content-Type", response.content_type);
        response.headers.emplace_back("X-Content-Type-Options", "nosniff");
        // The type and the hashes follow the key that was found, not the path requested, so a
        // fallback to the index page carries that page's hashes.
        if (can_run_script(response.content_type))
            response.headers.emplace_back(
                "Content-Security-Policy",
                csp_header(config, assets.script_hashes(key)) + "; frame-ancestors 'none'");
        response.body = std::move(*body);
        return response;
    }
    AssetResponse missing;
    missing.status = 404;
    missing.content_type = "text/plain; charset=utf-8";
    missing.headers.emplace_back("Content-Type", missing.content_type);
    missing.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return missing;
}

}  // namespace brivol
