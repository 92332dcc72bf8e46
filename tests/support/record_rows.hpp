#pragma once

// Tables of JSON inputs read on both paths of the record readers (text and tree), each
// outcome written back or given as its error text.

#include "json/record.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace brivol::testing_support {

inline std::string strip_position(std::string s) {
    auto at = s.find(" at line ");
    return at == std::string::npos ? s : s.substr(0, at);
}

template <class T>
std::string text_path(std::string_view input) {
    auto r = json::from_json<T>(input);
    return r ? json::to_json(*r) : "ERR " + r.error().message;
}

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
// The texts are copied, so rows may be built from temporaries.
struct Row {
    Row(std::string_view input, std::string_view text, std::string_view tree = "")
        : input(input), text(text), tree(tree) {}
    std::string input;
    std::string text;
    std::string tree;
};

template <class T>
void check_rows(std::initializer_list<Row> rows) {
    for (const auto& r : rows) {
        SCOPED_TRACE(r.input);
        EXPECT_EQ(text_path<T>(r.input), r.text);
        EXPECT_EQ(tree_path<T>(r.input), r.tree.empty() ? strip_position(r.text) : r.tree);
    }
}

// One input and its outcome on both paths, a fault without its position (the text path's must
// carry one); `tree` where the tree path words the fault otherwise.
struct Outcome {
    std::string input;
    std::string outcome;
    std::string tree = "";
};

template <class T>
void check_outcomes(std::initializer_list<Outcome> rows) {
    for (const auto& r : rows) {
        SCOPED_TRACE(r.input);
        std::string text = text_path<T>(r.input);
        if (text.starts_with("ERR ")) {
            EXPECT_NE(text.find(" at line "), std::string::npos) << text;
            text = strip_position(text);
        }
        EXPECT_EQ(text, r.outcome);
        EXPECT_EQ(tree_path<T>(r.input), r.tree.empty() ? r.outcome : r.tree);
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
