// A page's message as the web view hands it over, from any bytes: the name, the arguments, the
// Base64 body and its headers go through the checks and the decoding, and every call gets one
// answer.

#include "shell/builtins.hpp"
#include "shell/command_table.hpp"
#include "shell/headless_host.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct FuzzArgs {
    std::string s;
    std::uint64_t n = 0;
    std::optional<std::vector<std::int64_t>> list;
};
BRIVOL_RECORD(FuzzArgs, Strict, s, n, list)
BRIVOL_COMPILE(FuzzArgs)

brivol::Result<std::string> echo_args(brivol::Invocation&, const FuzzArgs& args) {
    return {boost::system::in_place_value, args.s};
}

brivol::Result<std::uint64_t> echo_body(brivol::Invocation& invocation) {
    return invocation.body() ? invocation.body()->bytes.size() : 0;
}

constexpr auto commands = brivol::make_command_table({
    brivol::shell_command<&brivol::event_listen>("plugin:event|listen"),
    brivol::command<&echo_args>("echo_args"),
    brivol::command<&echo_body>("echo_body"),
});

brivol::HeadlessShell& shell() {
    static brivol::HeadlessShell* one = [] {
        auto* made = new brivol::HeadlessShell(brivol::build_app_context(nullptr));
        made->set_commands(commands);
        return made;  // lives to the end of the process, its threads with it
    }();
    return *one;
}

// The pieces of the input between 0x01 bytes, at most `n`.
std::vector<std::string> pieces(std::string_view text, std::size_t n) {
    std::vector<std::string> out;
    while (out.size() + 1 < n) {
        const auto at = text.find('\x01');
        if (at == std::string_view::npos)
            break;
        out.emplace_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    out.emplace_back(text);
    out.resize(n);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    auto parts = pieces(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 4);
    static const std::string names[] = {"echo_args", "echo_body", "plugin:event|listen"};
    auto name = (mode & 3) < 3 ? names[mode & 3] : parts[3];
    auto message = std::make_shared<brivol::PageTexts>(
        (mode & 4) ? std::optional<std::string>(parts[0]) : std::nullopt,
        (mode & 8) ? std::optional<std::string>(parts[1]) : std::nullopt, parts[2]);
    const std::string origin = (mode & 16) ? "" : shell().context().config.app_origin;
    auto answer = shell().call_message(std::move(name), message, origin).get();
    static_cast<void>(answer);
    return 0;
}
