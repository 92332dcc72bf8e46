#include "model/actions_status.hpp"

#include <algorithm>

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(ActionRun, ActionLog, ActionsStatus)

std::string ActionsStatus_to_json(const ActionsStatus& status) {
    return json::to_json(status);
}

Result<ActionsStatus> ActionsStatus_from_json(std::string_view text) {
    return json::from_json<ActionsStatus>(text);
}

std::string ActionRun_to_json(const ActionRun& run) {
    return json::to_json(run);
}

namespace {

// A list as the record's writer writes it.
template <class Range, class Item>
std::string array_text(const Range& items, const Item& item) {
    std::string text;
    json::Writer writer(text);
    writer.begin_array();
    for (const auto& x : items) {
        writer.element();
        json::write(writer, item(x));
    }
    writer.end_array();
    return text;
}

}  // namespace

void ActionsStatus_to_json(std::string& out,
                           std::span<const std::shared_ptr<const ActionRun>> running,
                           std::span<const QueuedText> queued, std::span<const ActionLog> history) {
    const std::string running_text = array_text(
        running, [](const auto& run) -> auto& { return *run; });
    const std::string history_text = array_text(
        history, [](const auto& log) -> auto& { return log; });
    constexpr std::string_view head = R"({"running":)";
    constexpr std::string_view queued_key = R"(,"queued":[)";
    constexpr std::string_view history_key = R"(],"history":)";
    std::size_t size = head.size() + running_text.size() + queued_key.size() + history_key.size() +
                       history_text.size() + 1;
    for (const auto& q : queued) size += (q.text.size() + 1) * q.count;
    // Appended, not written through a Writer: the buffer's room is not filled before its use.
    out.clear();
    out.reserve(size);
    out += head;
    out += running_text;
    out += queued_key;
    bool first = true;
    for (const auto& q : queued) {
        if (q.count == 0)
            continue;
        if (!first)
            out += ',';
        first = false;
        out += q.text;
        if (q.count == 1)
            continue;
        // The repeats copied from what is written already, doubling each time.
        const std::size_t from = out.size();
        out += ',';
        out += q.text;
        const std::size_t unit = out.size() - from;
        for (std::uint64_t have = 1, need = q.count - 1; have < need;) {
            const std::uint64_t more = std::min(have, need - have);
            out.append(out, from, more * unit);
            have += more;
        }
    }
    out += history_key;
    out += history_text;
    out += '}';
}

}  // namespace brivol
