#pragma once

// File helpers of the build's host tools, which write C++ sources of embedded files.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace brivol::tools {

[[noreturn]] inline void fail(const std::string& message) {
    throw std::runtime_error(message);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file_if_changed(const std::filesystem::path& path, const std::string& text) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && read_file(path) == text)
        return;  // keeps the timestamp, so nothing recompiles
    const auto temp = std::filesystem::path(path.string() + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary);
        out << text;
        if (!out)
            fail("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, path);
}

// A C++ string literal of any bytes, cut into lines.
inline std::string cpp_literal(std::string_view bytes) {
    std::string out = "\"";
    std::size_t line = 0;
    for (unsigned char c : bytes) {
        if (line >= 100) {
            out += "\"\n\"";
            line = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
            ++line;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
            line += 4;
        }
    }
    return out + "\"";
}

}  // namespace brivol::tools
