#pragma once

#include <boost/system/result.hpp>

#include <string>

namespace brivol {

// A failure that outside input can cause; the text is what the user (or the log) sees.
struct Error {
    Error() = default;
    // Explicit: a text is never taken for an error by mistake.
    explicit Error(std::string text) : message(std::move(text)) {}
    std::string message;
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = boost::system::result<T, Error>;

// Lets `Result::value()` throw on an error value.
[[noreturn]] void throw_exception_from_error(const Error& error, const boost::source_location& loc);

}  // namespace brivol
