#pragma once

#include <span>
#include <string>
#include <vector>

#include "shell/events.hpp"

namespace brivol {

// The key that marks the calls of the program's own top-frame script; new in each process.
const std::string& page_key();

// The scripts put at document start into the top frame of each of the program's pages, in the
// order they run: the page interface (command calls, events), then dialog, opener and updater.
const std::vector<std::string>& page_scripts();

// The body of the function that hands a batch of events to a page's listeners, in order, through
// the entry that the page interface keeps for it. Its arguments: "origin", the app's origin
// followed by "/", and "batch", the text of `delivery_batch`. It checks the page's own address: a
// view may be between two pages, and only the app's pages hear events. It runs in the page's own
// script world (WebKit keeps memory for every call made in another), so the check reads only
// parts of the address that no page can redefine, and compares them with operators, never with
// a function that a page could replace. One body for every batch, so the page compiles it once
// and a storm's batches leave no compiled scripts behind.
const std::string& delivery_function();
// A batch as the function's "batch" argument. Text that is not UTF-8 arrives with U+FFFD in place.
std::string delivery_batch(std::span<const EmittedEvent> batch);

}  // namespace brivol
