#pragma once

// Helpers shared by the backend's tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "result.hpp"
#include "shell/call.hpp"

namespace brivol {
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.message;
}
inline void PrintTo(const Answer& answer, std::ostream* out) {
    *out << (answer.ok ? "ok " : "error ") << answer.json;
}
}  // namespace brivol

namespace brivol::testing_support {

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brivol-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

// `text` as a JSON string, as an error answer carries it.
inline std::string json_string(std::string_view text) {
    std::string out;
    json::Writer(out).string(text);
    return out;
}

// An outcome as tests compare it: none on success, else the failure's text.
inline std::optional<std::string> failure_of(const Result<void>& outcome) {
    if (outcome)
        return std::nullopt;
    return outcome.error().message;
}

// The answer of a call, or an error answer after ten seconds without one.
inline Answer wait(std::future<Answer> future) {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return Answer{false, "\"no answer\""};
    return future.get();
}

}  // namespace brivol::testing_support
