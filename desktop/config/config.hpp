#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivol {

// An RGBA colour.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// A point in logical pixels.
struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

// How a web-view window is created.
struct WindowSpec {
    std::string label;
    std::string url = "index.html";
    std::string title;
    double width = 800;  // inner size, logical pixels
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<LogicalPosition> position;  // outer top-left; absent: centred or system-placed
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool shadow = true;
    bool focus = true;
    bool visible = true;
    std::optional<Rgba> background;
};

// One directive of the content security policy.
struct CspDirective {
    std::string_view name;
    std::string sources;
};

// A semantic version: major.minor.patch, with optional pre-release and build texts.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
    bool operator==(const SemVer&) const = default;
};

// Reads "1.2.3", "1.2.3-rc.1", "1.2.3+build"; nullopt for anything else (leading zeros too).
std::optional<SemVer> parse_semver(std::string_view text);

// The updater plugin's settings.
struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // standard Base64 of the minisign public-key text
    std::string install_mode;
};

// The configuration compiled into the program.
struct AppConfig {
    std::string product_name;
    std::string version;
    SemVer package_version;  // `version`, read at start-up
    std::string identifier;  // name of the application-data folder
    std::string app_origin;  // origin of the program's own pages
    WindowSpec main_window;
    std::vector<CspDirective> csp;
    std::vector<CspDirective> csp_dev;
    std::vector<std::string_view> csp_exempt;  // directives sent without the shell's additions
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string_view> icons;
    UpdaterConfig updater;
    std::string internal_name;
    std::string authors;
    std::string description;
};

// The embedded interface files as the shell serves them.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<std::string> get(std::string_view key) const = 0;  // decompressed bytes
    virtual std::vector<std::string> keys() const = 0;
    // The page's own script hashes and the global ones, as "'sha256-...'" source expressions.
    virtual std::vector<std::string> script_hashes(std::string_view page) const = 0;
};

// What the shell is started with; built once, never changed.
struct AppContext {
    AppConfig config;
    std::shared_ptr<const AssetSource> assets;  // null in headless runs without files
};

// The compiled configuration.
AppConfig compiled_config();

// The policy header value: directives joined by "; ", with `script_hashes` added to
// "script-src" (exempt directives are sent as written).
std::string csp_header(const AppConfig& config, const std::vector<std::string>& script_hashes);

// Builds the context (runs on the context thread at start-up).
AppContext build_app_context(std::shared_ptr<const AssetSource> assets);

}  // namespace brivol
