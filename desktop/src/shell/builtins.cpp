#include "shell/builtins.hpp"

#include <algorithm>

#include "json/record.hpp"
#include "permissions.hpp"

namespace brivol {

BRIVOL_COMPILE(OpenUrlArgs, RevealItemArgs)

Result<void> opener_check_url(std::string_view url) {
    const bool control = std::any_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (control || !opener_url_allowed(url))
        return Error{"Not allowed to open url " + std::string(url)};
    return {};
}

Result<void> opener_open_url(Invocation& invocation, const OpenUrlArgs& args) {
    if (auto allowed = opener_check_url(args.url); !allowed)
        return allowed;
    return invocation.shell().host().open_url(args.url);
}

Result<void> opener_reveal_item_in_dir(Invocation& invocation, const RevealItemArgs& args) {
    return invocation.shell().host().reveal_item(args.path);
}

Result<void> window_start_dragging(Invocation& invocation) {
    return invocation.shell().host().start_dragging(invocation.window());
}

Result<void> event_listen(Invocation&) {
    return {};
}

}  // namespace brivol
