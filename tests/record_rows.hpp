#pragma once

// Tables of inputs read by both paths of the JSON layer, for the model's record tests.

#include "json/record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brivol::testing_support {

inline std::string strip_position(std::string s) {
    auto at = s.find(" at line ");
    return at == std::string::npos ? s : s.substr(0, at);
}

// The value read straight from the text, written again; or "ERR " and the error.
template <class T>
std::string text_path(std::string_view input) {
    auto r = json::from_json<T>(input);
    return r ? json::to_json(*r) : "ERR " + r.error().message;
}

// The same through a tree; "PARSE " and the error when the text is no JSON.
template <class T>
std::string tree_path(std::string_view input) {
    auto tree = json::parse(input);
    if (!tree)
        return "PARSE " + tree.error().message;
    auto r = json::from_buffered<T>(*tree);
    return r ? json::to_json(*r) : "ERR " + r.error().message;
}

// One input; what the text path gives; what the tree path gives ("" when it is the text
// path's outcome without the position).
struct Row {
    std::string input;
    std::string text;
    std::string tree = "";
};

template <class T>
void check_rows(std::initializer_list<Row> rows) {
    for (const auto& r : rows) {
        SCOPED_TRACE(r.input);
        EXPECT_EQ(text_path<T>(r.input), r.text);
        EXPECT_EQ(tree_path<T>(r.input), r.tree.empty() ? strip_position(r.text) : r.tree);
    }
}

// T's default with `change` applied, written.
template <class T, class F>
std::string written(F change) {
    T value{};
    change(value);
    return json::to_json(value);
}

}  // namespace brivol::testing_support
