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
#include "support/temp_dir.hpp"

namespace brivol {
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.message;
}
inline void PrintTo(const Answer& answer, std::ostream* out) {
    *out << (answer.ok ? "ok " : "error ") << answer.json;
}
}  // namespace brivol

namespace brivol::testing_support {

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
