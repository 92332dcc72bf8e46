#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.hpp"

namespace brivol {

// One embedded interface file: its URL path and its content as one brotli stream.
struct AssetEntry {
    std::string_view key;
    std::string_view stored;
};

// The script hashes ("'sha256-...'") of one page's inline scripts.
struct PageScriptHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

// The table of embedded interface files with the script hashes of the security policy.
struct AssetTable {
    std::span<const AssetEntry> entries;  // sorted by key
    std::span<const std::string_view> global_hashes;
    std::span<const PageScriptHashes> page_hashes;
};

// The table generated from ui/ at build time.
const AssetTable& embedded_assets();

// One answer of the shell's file serving.
struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The entry stored under exactly `key`, or nullptr.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key);

// The decompressed content of the file under `key`; nullopt when missing or undecodable.
std::optional<std::string> read_asset(const AssetTable& table, std::string_view key);

// The page's own script hashes followed by the global ones.
std::vector<std::string_view> script_hashes(const AssetTable& table, std::string_view page);

// A media type from the file name, else from the content.
std::string content_type_for(std::string_view key, std::string_view content);

// The generated table behind the shell's file-fetching interface.
std::shared_ptr<const AssetSource> embedded_asset_source();

// The table behind the shell's file-fetching interface; the table must outlive it.
std::shared_ptr<const AssetSource> make_asset_source(const AssetTable& table);

// Serves one request path of the web view: the exact key, then ".html", "/index.html" and the
// start page; pages get the security policy with their script hashes. Never fails: 404 at worst.
AssetResponse serve_asset(const AssetSource& assets, std::string_view path,
                          const AppConfig& config);

}  // namespace brivol
