/*
 * Holds the program's built-in settings and its two content security policies, and turns the
 * shipped policy into a header value. build_app_context calls compiled_config, which fills an
 * AppConfig from literals, reads the version through parse_semver and stores both policies; the
 * development policy is the production one with extra sources. csp_header works later on the
 * stored directives and adds the script hashes it is given. Nothing but constants is shared, so
 * the functions need no order of calls.
 */
#include "config.hpp"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace brivol {
namespace {

// The local host name under which the policy names the command channel.
constexpr std::string_view ipc_origin = "http://ipc.localhost";
constexpr std::string_view dev_server = "http://localhost:1420/";
constexpr std::string_view dev_socket = "ws://localhost:1420";

// The order here is the order in the header, since csp_header walks the list as it stands. Names
// are string views, so they need storage that outlives the policy, as literals do.
std::vector<CspDirective> production_policy() {
    return {
        {"base-uri", "'none'"},
        {"connect-src", "'self' ipc: " + std::string(ipc_origin) + " https:"},
        {"default-src", "'self'"},
        {"font-src", "'self' data:"},
        {"form-action", "'none'"},
        {"img-src", "'self' data: blob: https:"},
        {"media-src", "'self' blob: https:"},
        {"object-src", "'none'"},
        {"script-src", "'self' 'wasm-unsafe-eval'"},
        {"style-src", "'self' 'unsafe-inline'"},
    };
}

std::vector<CspDirective> development_policy() {
    auto policy = production_policy();
    for (auto& directive : policy) {
        // The added sources begin with a space because the text already ends in a source: img-src
        // becomes "'self' data: blob: https: http:".
        if (directive.name == "connect-src")
            directive.sources += " http: " + std::string(dev_socket);
        else if (directive.name == "img-src" || directive.name == "media-src")
            directive.sources += " http:";
    }
    return policy;
}

}  // namespace

// The helpers eat `text` from the front. For "1.2.3-rc.1+b5" the numbers leave "-rc.1+b5", the
// split at '+' gives the build "b5", and the rest gives the pre-release "rc.1".
std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    auto number = [&](std::uint64_t& out) {
        std::size_t n = 0;
        while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
        // A lone "0" passes and "01" does not. Testing n first also keeps text[0] from being read
        // when `text` is empty.
        if (n == 0 || (n > 1 && text[0] == '0'))
            return false;
        auto res = std::from_chars(text.data(), text.data() + n, out);
        // The range holds digits alone, so what can still fail is a value too large for 64 bits.
        if (res.ec != std::errc())
            return false;
        text.remove_prefix(n);
        return true;
    };
    auto dot = [&] {
        if (text.empty() || text.front() != '.')
            return false;
        text.remove_prefix(1);
        return true;
    };
    // Dot-separated identifiers of [0-9A-Za-z-], none empty.
    auto identifiers = [](std::string_view part) {
        if (part.empty() || part.front() == '.' || part.back() == '.' ||
            part.find("..") != std::string_view::npos)
            return false;
        for (char c : part)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'))
                return false;
        return true;
    };
    if (!number(v.major) || !dot() || !number(v.minor) || !dot() || !number(v.patch))
        return std::nullopt;
    std::string_view build;
    // '+' is looked for first: a build text may itself contain '-', and a '+' left in the
    // pre-release would be refused by `identifiers`.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        build = text.substr(plus + 1);
        text = text.substr(0, plus);
        if (!identifiers(build))
            return std::nullopt;
        v.build = std::string(build);
    }
    if (!text.empty()) {
        if (text.front() != '-' || !identifiers(text.substr(1)))
            return std::nullopt;
        v.pre_release = std::string(text.substr(1));
    }
    return v;
}

AppConfig compiled_config() {
    AppConfig config;
    config.product_name = "Brivol";
    config.version = "0.1.1";
    auto version = parse_semver(config.version);
    if (!version)
        throw std::logic_error("the package version is not a semantic version");
    config.package_version = std::move(*version);
    config.identifier = "com.brivol.app";
    config.app_origin = "brivol://localhost";

    config.main_window.label = "main";
    config.main_window.url = "index.html";
    config.main_window.title = "Brivol";
    config.main_window.width = 1280;
    config.main_window.height = 800;
    config.main_window.min_width = 960;
    config.main_window.min_height = 640;
    config.main_window.background = Rgba{9, 9, 11, 255};

    config.csp = production_policy();
    config.csp_dev = development_policy();
    config.csp_exempt = {"style-src"};
    config.dev_url = dev_server;
    config.frontend_dist = "../dist";
    config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};

    config.updater.endpoints = {"https://brivol.app/download/latest.json"};
    // Placeholder release key: the maker replaces it with the public half of its signing key.
    config.updater.pubkey =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0ExMDNDMjE5MTFCQUQxNApSV1FVclJ1Ukl"
        "Ud1F5clNYVjlUaklzQXdKYzRGWWEwU1VHeEVWbW93N1Z1SUc3UWs1VjZpNGZQbwo=";
    config.updater.install_mode = "passive";

    config.internal_name = "brivol_app";
    config.authors = "L'équipe Brivol";
    config.description = "Compagnon de live TikTok";
    return config;
}

std::string csp_header(const AppConfig& config, const std::vector<std::string>& script_hashes) {
    std::string header;
    for (const auto& directive : config.csp) {
        if (!header.empty())
            header += "; ";
        header += directive.name;
        header += ' ';
        header += directive.sources;
        bool exempt = false;
        for (auto name : config.csp_exempt) exempt = exempt || name == directive.name;
        // Given the hash 'sha256-x', the directive ends in "'wasm-unsafe-eval' 'sha256-x'"; an
        // empty list leaves it as written.
        if (directive.name == "script-src" && !exempt) {
            for (const auto& hash : script_hashes) {
                header += ' ';
                header += hash;
            }
        }
    }
    return header;
}

AppContext build_app_context(std::shared_ptr<const AssetSource> assets) {
    return AppContext{compiled_config(), std::move(assets)};
}

}  // namespace brivol
