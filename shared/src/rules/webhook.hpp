#pragma once

// What a webhook step (and a game command) tells about a run: the named values of its live
// event and action, and how they fill an address template and a form body. Pure functions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/actions.hpp"
#include "url.hpp"

namespace brivol {

// A field's value: null, a boolean, an integer or a text.
using WebhookValue = std::variant<std::monostate, bool, std::int64_t, std::string>;

// One named value of the webhook field list.
struct WebhookField {
    std::string name;
    WebhookValue value;
    bool operator==(const WebhookField&) const = default;
};

// The value as text: "" for null, the digits of a number, "true" or "false".
std::string value_text(const WebhookValue& value);

// The fields of a run: `action` and the `event` that started it, the streamer's name (none
// when empty) and the wall-clock time in milliseconds since 1970.
std::vector<WebhookField> webhook_fields(std::string_view streamer, const Action& action,
                                         const LiveTrigger& event, std::int64_t now_ms);

// The comment's text trimmed, without the prefix of a starts-with comment trigger.
std::string command_params(const Trigger& trigger, std::string_view comment);

// Each {name} of a field (ASCII case ignored) replaced by `encode` of its value text; the rest,
// unknown names included, as written.
std::string fill_placeholders(std::string_view text, std::span<const WebhookField> fields,
                              std::string (*encode)(std::string_view));

// Each {name} of a field (ASCII case ignored) replaced by its encoded value; the rest as written.
std::string render_webhook_url(std::string_view url, std::span<const WebhookField> fields);

// name=value pairs joined by "&", values encoded.
std::string webhook_form_body(std::span<const WebhookField> fields);

}  // namespace brivol
