#pragma once

// The one spelling of Boost.Asio in the project's code: `asio::`.
namespace boost::asio {}

namespace brivol {
namespace asio = boost::asio;
}
