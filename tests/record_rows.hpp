#pragma once

// Tables of record inputs read on both paths (straight from the text, and from a parsed tree).

#include "json/record.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <string>
#include <string_view>

namespace brivol::testing_support {

// One input and its outcome: the value written back as compact JSON, or "ERR " and the fault's
// text without its position; `tree` when the tree path words it otherwise.
struct Row {
    std::string input;
    std::string outcome;
    std::string tree = "";
};

// The text path's outcome; its faults must end with their position, which is cut off.
template <class T>
std::string text_outcome(std::string_view input) {
    auto read = json::from_json<T>(input);
    if (read)
        return json::to_json(*read);
    static const std::regex position(" at line [0-9]+ column [0-9]+$");
    std::string message = read.error().message;
    EXPECT_TRUE(std::regex_search(message, position)) << message;
    return "ERR " + std::regex_replace(message, position, "");
}

template <class T>
std::string tree_outcome(std::string_view input) {
    auto tree = json::parse(input);
    if (!tree)
        return "PARSE " + tree.error().message;
    auto read = json::from_buffered<T>(*tree);
    return read ? json::to_json(*read) : "ERR " + read.error().message;
}

template <class T>
void check_rows(std::initializer_list<Row> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(text_outcome<T>(row.input), row.outcome);
        EXPECT_EQ(tree_outcome<T>(row.input), row.tree.empty() ? row.outcome : row.tree);
    }
}

}  // namespace brivol::testing_support
