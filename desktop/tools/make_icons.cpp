// Build step: renders the logo into the icon files that the configuration names (the window's
// icon at the desktop's sizes, and the other platforms' icon files) and into the C++ table of
// the window's icons.
//
// make_icons --logo FILE.svg --icons DIR --out FILE.cpp

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tool_files.hpp"

namespace fs = std::filesystem;
using brivol::tools::cpp_literal;
using brivol::tools::fail;
using brivol::tools::write_file_if_changed;

namespace {

// The logo drawn at `size` pixels square, as a PNG file.
std::string render(const fs::path& logo, int size) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(logo.c_str(), size, size, FALSE, &error);
    if (!pixbuf) {
        const std::string reason = error ? error->message : "unknown error";
        g_clear_error(&error);
        fail("cannot render " + logo.string() + " (GdkPixbuf's SVG loader comes with " +
             "librsvg2-common): " + reason);
    }
    gchar* buffer = nullptr;
    gsize length = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        const std::string reason = error ? error->message : "unknown error";
        g_clear_error(&error);
        fail("cannot encode a PNG file: " + reason);
    }
    std::string png(buffer, length);
    g_free(buffer);
    return png;
}

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void put_be32(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A Windows icon whose images are PNG files, smallest first.
std::string ico(const std::map<int, std::string>& pngs, const std::vector<int>& sizes) {
    std::string out;
    put_le(out, 0, 2);  // reserved
    put_le(out, 1, 2);  // an icon, not a cursor
    put_le(out, static_cast<std::uint32_t>(sizes.size()), 2);
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
    for (const int size : sizes) {
        const auto& png = pngs.at(size);
        put_le(out, size >= 256 ? 0 : static_cast<std::uint32_t>(size), 1);  // 0 means 256
        put_le(out, size >= 256 ? 0 : static_cast<std::uint32_t>(size), 1);
        put_le(out, 0, 1);   // no palette
        put_le(out, 0, 1);   // reserved
        put_le(out, 1, 2);   // colour planes
        put_le(out, 32, 2);  // bits per pixel
        put_le(out, static_cast<std::uint32_t>(png.size()), 4);
        put_le(out, offset, 4);
        offset += static_cast<std::uint32_t>(png.size());
    }
    for (const int size : sizes) out += pngs.at(size);
    return out;
}

// A macOS icon whose images are PNG files, one per type.
std::string icns(const std::map<int, std::string>& pngs,
                 const std::vector<std::pair<std::string, int>>& types) {
    std::string body;
    for (const auto& [type, size] : types) {
        const auto& png = pngs.at(size);
        body += type;
        put_be32(body, static_cast<std::uint32_t>(8 + png.size()));
        body += png;
    }
    std::string out = "icns";
    put_be32(out, static_cast<std::uint32_t>(8 + body.size()));
    return out + body;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::map<std::string, std::string> options;
        for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
        for (const char* name : {"--logo", "--icons", "--out"})
            if (!options.contains(name))
                fail(std::string("missing option ") + name);
        const fs::path logo = options["--logo"];
        const fs::path icons = options["--icons"];
        std::map<int, std::string> pngs;
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) pngs[size] = render(logo, size);
        fs::create_directories(icons);
        // The window's icon at the desktop's sizes; then the executable's icon group of the
        // other platform's (16 to 256 pixels), and the usual sizes of a macOS icon.
        const std::vector<std::pair<std::string, int>> window = {
            {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
        for (const auto& [name, size] : window) write_file_if_changed(icons / name, pngs[size]);
        write_file_if_changed(icons / "icon.ico", ico(pngs, {16, 24, 32, 48, 64, 256}));
        write_file_if_changed(
            icons / "icon.icns",
            icns(pngs, {{"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}}));

        std::string out =
            "// Generated from ui/logo.svg by make_icons at build time; do not edit.\n"
            "#include \"icons.hpp\"\n\n#include <array>\n\nnamespace brivol {\n\nnamespace {\n\n";
        for (const auto& [name, size] : window)
            out += "constexpr char icon_" + std::to_string(size) + "[] =\n" +
                   cpp_literal(pngs[size]) + ";\n\n";
        out += "constexpr std::array<std::string_view, " + std::to_string(window.size()) +
               "> icons{{\n";
        for (const auto& [name, size] : window) {
            const auto icon = "icon_" + std::to_string(size);
            out += "    std::string_view(" + icon + ", sizeof " + icon + " - 1),\n";
        }
        out +=
            "}};\n\n}  // namespace\n\n"
            "std::span<const std::string_view> window_icon_pngs() {\n    return icons;\n}\n\n"
            "}  // namespace brivol\n";
        write_file_if_changed(options["--out"], out);
    } catch (const std::exception& e) {
        std::cerr << "make_icons: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
