// The JSON layer on any text: a tree written back reads as the same tree, and a record read from
// the text or from the tree writes a text that reads back to the same text.

#include "json/json.hpp"
#include "json/record.hpp"
#include "model/designs.hpp"
#include "model/server.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// A written value reads back, and writes the same text again.
template <class T>
void round_trip(const T& value) {
    const auto text = brivol::json::to_json(value);
    const auto again = brivol::json::from_json<T>(text);
    check(again.has_value());
    check(brivol::json::to_json(*again) == text);
}

template <class T>
void both_paths(std::string_view text, const brivol::Result<brivol::json::BufferedValue>& tree) {
    if (auto value = brivol::json::from_json<T>(text))
        round_trip(*value);
    if (tree)
        if (auto value = brivol::json::from_buffered<T>(*tree))
            round_trip(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto tree = brivol::json::parse(text);
    if (tree) {
        const auto written = brivol::json::to_text(*tree);
        const auto again = brivol::json::parse(written);
        check(again.has_value());
        check(brivol::json::to_text(*again) == written);
    }
    both_paths<brivol::LiveEvent>(text, tree);
    both_paths<brivol::Content>(text, tree);
    return 0;
}
