#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config.hpp"

using namespace brivol;

namespace {

// The unsigned number of `size` bytes at `at`.
std::uint32_t number(const std::string& bytes, std::size_t at, int size, bool big_endian) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(
            bytes.at(at + static_cast<std::size_t>(big_endian ? i : size - 1 - i)));
        value = value << 8 | byte;
    }
    return value;
}

// "<width>x<height>" of a PNG file, from its header.
std::string png_size(const std::string& png) {
    if (!png.starts_with("\x89PNG\r\n\x1a\n") || png.size() < 24)
        return "not a PNG file";
    return std::to_string(number(png, 16, 4, true)) + "x" +
           std::to_string(number(png, 20, 4, true));
}

// The sizes of the images of a PNG file, a Windows icon or a macOS icon whose images are PNG.
std::vector<std::string> image_sizes(const std::string& file) {
    std::vector<std::string> sizes;
    if (file.starts_with("icns")) {
        for (std::size_t at = 8; at + 8 <= file.size();) {
            const std::uint32_t length = number(file, at + 4, 4, true);  // header included
            if (length < 8)
                return {"bad entry length"};
            sizes.push_back(png_size(file.substr(at + 8, length - 8)));
            at += length;
        }
    } else if (file.starts_with(std::string("\0\0\1\0", 4))) {
        for (std::uint32_t i = 0; i < number(file, 4, 2, false); ++i) {
            const std::size_t entry = 6 + 16 * i;
            sizes.push_back(png_size(file.substr(number(file, entry + 12, 4, false),
                                                 number(file, entry + 8, 4, false))));
        }
    } else {
        sizes.push_back(png_size(file));
    }
    return sizes;
}

}  // namespace

TEST(Config, IdentityAndMainWindow) {
    const AppConfig config = compiled_config();
    EXPECT_EQ(config.product_name, "Brivol");
    EXPECT_EQ(config.version, "0.1.1");
    EXPECT_EQ(config.identifier, "com.brivol.app");
    EXPECT_EQ(config.internal_name, "brivol_app");
    const WindowSpec& main = config.main_window;
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Brivol");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 960);
    EXPECT_EQ(main.min_height, 640);
    EXPECT_EQ(main.background, (Rgba{9, 9, 11, 255}));
    EXPECT_TRUE(main.decorations);
    EXPECT_FALSE(main.always_on_top);
    EXPECT_FALSE(main.center);
}

TEST(Config, VersionIsReadAsSemanticVersion) {
    EXPECT_EQ(compiled_config().package_version, (SemVer{0, 1, 1, "", ""}));
    struct Case {
        std::string_view text;
        std::optional<SemVer> version;
    };
    const Case cases[] = {
        {"1.2.3", SemVer{1, 2, 3, "", ""}},
        {"1.2.3-rc.1", SemVer{1, 2, 3, "rc.1", ""}},
        {"1.2.3-beta+exp.sha.5114f85", SemVer{1, 2, 3, "beta", "exp.sha.5114f85"}},
        {"10.20.30+build", SemVer{10, 20, 30, "", "build"}},
        {"1.2", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3-a..b", std::nullopt},
        {"1.2.3+", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"99999999999999999999.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_semver(c.text), c.version);
    }
}

TEST(Config, PolicyHeader) {
    const AppConfig config = compiled_config();
    EXPECT_EQ(csp_header(config, {}),
              "base-uri 'none'; connect-src 'self' ipc: http://ipc.localhost https:; "
              "default-src 'self'; font-src 'self' data:; form-action 'none'; "
              "img-src 'self' data: blob: https:; media-src 'self' blob: https:; "
              "object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
              "style-src 'self' 'unsafe-inline'");
    const std::string with_hash = csp_header(config, {"'sha256-abc='", "'sha256-def='"});
    EXPECT_NE(with_hash.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-abc=' 'sha256-def='"),
              std::string::npos);
    EXPECT_NE(with_hash.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_EQ(with_hash.find("style-src 'self' 'unsafe-inline' "), std::string::npos);
}

TEST(Config, DevelopmentPolicyAddsPlainHttp) {
    const AppConfig config = compiled_config();
    struct Case {
        std::string_view directive;
        std::string sources;
    };
    const Case cases[] = {
        {"connect-src", "'self' ipc: http://ipc.localhost https: http: ws://localhost:1420"},
        {"img-src", "'self' data: blob: https: http:"},
        {"media-src", "'self' blob: https: http:"},
        {"script-src", "'self' 'wasm-unsafe-eval'"},
        {"font-src", "'self' data:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directive);
        const auto it = std::find_if(config.csp_dev.begin(), config.csp_dev.end(),
                                     [&](const CspDirective& d) { return d.name == c.directive; });
        ASSERT_NE(it, config.csp_dev.end());
        EXPECT_EQ(it->sources, c.sources);
    }
    EXPECT_EQ(config.csp.size(), 10u);
    EXPECT_EQ(config.csp_exempt, std::vector<std::string_view>{"style-src"});
}

TEST(Config, UpdaterSettings) {
    const AppConfig config = compiled_config();
    ASSERT_EQ(config.updater.endpoints.size(), 1u);
    EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(config.updater.endpoints[0].ends_with("/download/latest.json"));
    EXPECT_EQ(config.updater.install_mode, "passive");
    const std::string& key = config.updater.pubkey;
    ASSERT_EQ(key.size(), 152u);
    std::string text(key.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(key.data()),
                                  static_cast<int>(key.size()));
    ASSERT_GT(n, 0);
    text.resize(113);
    EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key "));
    const auto newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(text.substr(newline + 1, 2), "RW");  // Base64 of "Ed", the signature algorithm
    EXPECT_EQ(text.back(), '\n');
}

TEST(Config, TheIconFilesItNamesHoldTheLogoAtTheirSizes) {
    struct Case {
        std::string_view name;
        std::vector<std::string> sizes;
    };
    const Case cases[] = {
        {"icons/32x32.png", {"32x32"}},
        {"icons/128x128.png", {"128x128"}},
        {"icons/128x128@2x.png", {"256x256"}},
        {"icons/icon.icns", {"16x16", "32x32", "64x64", "128x128", "256x256"}},
        {"icons/icon.ico", {"16x16", "24x24", "32x32", "48x48", "64x64", "256x256"}},
    };
    const auto names = compiled_config().icons;
    ASSERT_EQ(names.size(), std::size(cases));
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(names[i], cases[i].name);
        std::ifstream in(std::filesystem::path(BRIVOL_BUILT_CONFIG_DIR) / names[i],
                         std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(image_sizes(file), cases[i].sizes);
    }
}

TEST(Config, ContextCarriesConfig) {
    const AppContext context = build_app_context(nullptr);
    EXPECT_EQ(context.config.identifier, "com.brivol.app");
    EXPECT_EQ(context.config.icons.size(), 5u);
    EXPECT_EQ(context.config.icons.back(), "icons/icon.ico");
    EXPECT_EQ(context.assets, nullptr);
}
