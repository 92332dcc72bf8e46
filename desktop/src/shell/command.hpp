#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "json/declare.hpp"
#include "shell/call.hpp"
#include "shell/core.hpp"

namespace brivol {

// What a command body needs: the call it answers. Bodies' arguments are records declared with
// json/declare.hpp; the rows that run them are made in shell/command_table.hpp. A shared record
// that a body works on comes to it as a std::shared_ptr parameter, found by the row under the
// record type's `record_key`.

// One matched call as a command body sees it: the shell, the calling window, the arguments and
// the records.
class Invocation {
public:
    Invocation(Shell& shell, CommandCall call) : shell_(&shell), call_(std::move(call)) {}

    Shell& shell() const { return *shell_; }
    const std::string& name() const { return call_.name; }
    const std::string& window() const { return call_.window; }  // label of the calling window
    Reply& reply() { return call_.reply; }

    // The command's name in argument errors: a shell command's without "plugin:group|".
    std::string_view label() const;
    // The argument under `key`, read by the JSON layer's rules for T; an optional T may be
    // absent. A failure is the shell's invalid-args text.
    // (Defined in shell/command_table.hpp, with the JSON layer's readers.)
    template <class T>
    Result<T> arg(std::string_view key) const;
    // The raw byte body, or nullptr when the call carried named arguments.
    const RawBody* body() const { return std::get_if<RawBody>(&call_.payload); }

    // A shared record by type; `key` names it in the error when it is not registered.
    template <class T>
    Result<std::shared_ptr<T>> record(std::string_view key) const {
        if (auto found = shell_->state<T>())
            return found;
        return missing_record(key);
    }
    // The same, named by the record's own key (`T::record_key`).
    template <class T>
    Result<std::shared_ptr<T>> record() const {
        return record<T>(T::record_key);
    }

private:
    Error missing_record(std::string_view key) const;

    Shell* shell_;
    CommandCall call_;
};

}  // namespace brivol
