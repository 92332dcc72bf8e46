#pragma once

// Helpers of the window tests: interface files in memory (the display comes from xvfb.hpp).

#include "config.hpp"
#include "support/xvfb.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivol::testing_support {

// Plain files in memory, served like the embedded ones.
class MemoryAssets : public brivol::AssetSource {
public:
    std::map<std::string, std::string> files;
    std::optional<std::string> get(std::string_view key) const override {
        const auto it = files.find(std::string(key));
        return it == files.end() ? std::nullopt : std::optional(it->second);
    }
    std::vector<std::string> keys() const override { return {}; }
    std::vector<std::string> script_hashes(std::string_view) const override { return {}; }
};

}  // namespace brivol::testing_support
