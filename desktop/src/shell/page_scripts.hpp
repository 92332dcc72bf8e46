#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/events.hpp"

namespace brivol {

// The key that marks the calls of the program's own top-frame script; new in each process.
const std::string& page_key();

// The scripts put at document start into the top frame of each of the program's pages, in the
// order they run: the page interface (command calls, events), then dialog, opener and updater.
const std::vector<std::string>& page_scripts();

// The script world that events are delivered through: only the program's scripts run in it,
// so a page changes nothing that the delivery relies on.
inline constexpr const char* delivery_world = "brivol-delivery";

// The script, run in `delivery_world`, that hands a batch of events to a page's listeners, in
// order. It checks the page's own address: a view may be between two pages, and only the app's
// pages (`app_origin`) hear events. Text that is not UTF-8 arrives with U+FFFD in place.
std::string delivery_script(std::string_view app_origin, std::span<const EmittedEvent> batch);

}  // namespace brivol
