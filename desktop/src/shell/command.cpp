/*
 * Names a call in its errors: the command_label form for arguments, the full name for records.
 */
#include "shell/command.hpp"

namespace brivol {

std::string_view Invocation::label() const {
    return command_label(call_.name);
}

Error Invocation::missing_record(std::string_view key) const {
    return Error{"state not managed for field `" + std::string(key) + "` on command `" +
                 call_.name + "`"};
}

}  // namespace brivol
