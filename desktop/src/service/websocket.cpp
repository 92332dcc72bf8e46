#include "service/websocket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/field.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>

#include "text.hpp"

namespace brivol {
namespace detail {
namespace {

namespace http = beast::http;
using boost::system::error_code;

Error url_error(std::string_view what) {
    return Error{"URL error: " + std::string(what)};
}

void set_keepalive(asio::ip::tcp::socket& socket, const ConnectOptions& options) {
    const int fd = socket.native_handle();
    const int on = 1;
    const int idle = static_cast<int>(options.keepalive_idle.count());
    const int interval = static_cast<int>(options.keepalive_interval.count());
    const int probes = options.keepalive_probes;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Resolves with the attempt's deadline: the timer cancels the lookup.
asio::awaitable<Result<Endpoints>> resolve(const ServiceAddress& address,
                                           std::chrono::steady_clock::time_point deadline,
                                           std::chrono::nanoseconds limit) {
    auto executor = co_await asio::this_coro::executor;
    auto resolver = std::make_shared<asio::ip::tcp::resolver>(executor);
    auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
    auto expired = std::make_shared<bool>(false);
    timer->async_wait([resolver, expired](error_code ec) {
        if (!ec) {
            *expired = true;
            resolver->cancel();
        }
    });
    auto resolved = co_await resolver->async_resolve(address.host, address.port, use_result);
    const auto& ec = std::get<0>(resolved);
    auto& results = std::get<1>(resolved);
    timer->cancel();
    if (*expired)
        co_return timed_out(limit);
    if (ec)
        co_return io_error(ec);
    co_return results;
}

}  // namespace

Error timed_out(std::chrono::nanoseconds limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    char text[96];
    std::snprintf(text, sizeof text, "IO error: connection attempt timed out after %lld ms",
                  static_cast<long long>(seconds));
    return Error{text};
}

Error io_error(const error_code& ec) {
    return Error{"IO error: " + ec.message()};
}

// Beast has already put the five upgrade fields in; they are taken out and put back in the
// service's order.
void HandshakeHeaders::operator()(beast::websocket::request_type& req) const {
    const std::string key(req[http::field::sec_websocket_key]);
    req.erase(http::field::upgrade);
    req.erase(http::field::connection);
    req.erase(http::field::sec_websocket_key);
    req.erase(http::field::sec_websocket_version);
    req.erase(http::field::user_agent);
    req.insert(http::field::connection, "Upgrade");
    req.insert(http::field::upgrade, "websocket");
    req.insert(http::field::sec_websocket_version, "13");
    req.insert(http::field::sec_websocket_key, key);
    req.insert(http::field::authorization, authorization);
    if (device)
        req.insert("x-brivol-device", *device);
}

bool is_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

asio::awaitable<Result<void>> connect_tcp(beast::tcp_stream& tcp, const Endpoints& endpoints,
                                          const ConnectOptions& options) {
    auto [ec, endpoint] = co_await tcp.async_connect(endpoints, use_result);  // g++ 12 rule 3
    (void)endpoint;
    if (ec == beast::error::timeout)
        co_return timed_out(options.attempt_limit);
    if (ec)
        co_return io_error(ec);
    set_keepalive(tcp.socket(), options);
    co_return Result<void>{};
}

}  // namespace detail

asio::awaitable<Result<ServiceSocket>> open_service_socket(std::string address, std::string secret,
                                                           ConnectOptions options) {
    using namespace detail;
    if (!is_allowed_service_url(address))
        co_return url_error("URL scheme not supported");
    // Only the host that the check judged is dialled; an address read otherwise goes nowhere.
    const auto parsed = allowed_service_address(address);
    if (!parsed)
        co_return url_error("the host and port cannot be read");
    auto executor = co_await asio::this_coro::executor;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(options.attempt_limit);
    auto endpoints = co_await resolve(*parsed, deadline, options.attempt_limit);
    if (!endpoints)
        co_return endpoints.error();
    if (parsed->tls)
        co_return co_await open_tls_websocket(*parsed, *endpoints, secret, options, deadline);
    auto stream = std::make_unique<WebSocketStream<PlainWebSocket>>(executor);
    auto& tcp = beast::get_lowest_layer(stream->ws);
    tcp.expires_at(deadline);
    if (auto connected = co_await connect_tcp(tcp, *endpoints, options); !connected)
        co_return connected.error();
    if (auto upgraded = co_await upgrade(stream->ws, *parsed, secret, options); !upgraded)
        co_return upgraded.error();
    co_return ServiceSocket(std::move(stream));
}

}  // namespace brivol
