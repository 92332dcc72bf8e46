#include "model/actions_status.hpp"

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

std::string ActionsStatus_to_json(std::span<const std::shared_ptr<const ActionRun>> running,
                                  std::span<const std::string_view> queued,
                                  std::span<const ActionLog> history) {
    std::size_t queued_size = 0;
    for (const auto piece : queued) queued_size += piece.size();
    std::string out;
    out.reserve(queued_size + 64 + (running.size() + history.size()) * 128);
    {
        json::Writer writer(out);
        writer.begin_object();
        writer.declared_key("running");
        writer.begin_array();
        for (const auto& run : running) {
            writer.element();
            json::write(writer, *run);
        }
        writer.end_array();
        writer.declared_key("queued");
        writer.begin_array();
        bool lead = true;  // the first run's comma
        for (auto piece : queued) {
            if (lead && !piece.empty()) {
                piece.remove_prefix(1);
                lead = false;
            }
            writer.raw(piece);
        }
        writer.end_array();
        writer.declared_key("history");
        writer.begin_array();
        for (const auto& log : history) {
            writer.element();
            json::write(writer, log);
        }
        writer.end_array();
        writer.end_object();
    }
    return out;
}

}  // namespace brivol
