#include "model/actions_status.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(ActionRun, ActionLog, ActionsStatus)

std::string ActionsStatus_to_json(const ActionsStatus& status) {
    return json::to_json(status);
}

}  // namespace brivol
