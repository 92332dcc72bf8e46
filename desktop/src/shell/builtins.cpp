#include "shell/builtins.hpp"

#include "json/record.hpp"
#include "permissions.hpp"

namespace brivol {

BRIVOL_COMPILE(OpenUrlArgs, RevealItemArgs)

Result<void> opener_open_url(Invocation& invocation, const OpenUrlArgs& args) {
    if (!opener_url_allowed(args.url))
        return Error{"Not allowed to open url " + args.url};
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
