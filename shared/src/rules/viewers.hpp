#pragma once

// Who a viewer is to triggers and speech rules: group membership and names as lists keep them.
// Pure functions.

#include <span>
#include <string>
#include <string_view>

#include "model/live.hpp"

namespace brivol {

// Whether one of `groups` admits the viewer; `donor` is the caller's further donor fact.
bool viewer_in_groups(std::span<const ViewerGroup> groups, std::span<const std::string> users,
                      std::string_view handle, const ViewerRoles& roles, bool donor);

// A viewer name as lists keep it: trimmed, without leading "@"; empty when nothing is left.
std::string normalize_viewer_name(std::string_view name);

}  // namespace brivol
