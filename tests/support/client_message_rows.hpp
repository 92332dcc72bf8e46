#pragma once

// Requests read from the interface's text and written for the live service, in tables.

#include "model/client_message.hpp"

#include "json/record.hpp"
#include "support/record_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brivol::testing_support {

// Read from the interface's text and written for the service, or "ERR " and the reading error.
inline std::string relayed(std::string_view input) {
    auto message = ClientMessage_from_json(input);
    return message ? ClientMessage_to_json(*message) : "ERR " + message.error().message;
}

struct Relay {
    std::string input;
    std::string output;
};

inline void check_relays(const std::vector<Relay>& rows) {
    for (const auto& r : rows) {
        SCOPED_TRACE(r.input);
        EXPECT_EQ(relayed(r.input), r.output);
        // What the service receives reads back as the same request.
        if (!r.output.starts_with("ERR ")) {
            EXPECT_EQ(relayed(r.output), r.output);
        }
    }
}

// A request carrying one record with every field at its default, as the service receives it.
template <class T>
std::string with_default(std::string_view tag, std::string_view key = "settings") {
    return R"({"type":")" + std::string(tag) + R"(",")" + std::string(key) + R"(":)" +
           json::to_json(T{}) + "}";
}

// The words of a text, split at single spaces.
inline std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find(' ', at), text.size());
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

}  // namespace brivol::testing_support
