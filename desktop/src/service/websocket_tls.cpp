#include "service/websocket_tls.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>

namespace brivol::detail {

asio::awaitable<Result<ServiceSocket>> open_tls_websocket(
    const ServiceAddress& address, const Endpoints& endpoints, const std::string& secret,
    const ConnectOptions& options, std::chrono::steady_clock::time_point deadline) {
    if (!options.tls)
        co_return Error{"TLS error: no root certificates"};
    auto stream = std::make_unique<WebSocketStream<TlsWebSocket>>(
        co_await asio::this_coro::executor, *options.tls);
    auto& ws = stream->ws;
    auto& tcp = beast::get_lowest_layer(ws);
    tcp.expires_at(deadline);
    if (auto connected = co_await connect_tcp(tcp, endpoints, options); !connected)
        co_return connected.error();
    SSL* ssl = ws.next_layer().native_handle();
    boost::system::error_code not_ip;
    (void)asio::ip::make_address(address.host, not_ip);
    if (not_ip) {
        SSL_set_tlsext_host_name(ssl, address.host.c_str());
        SSL_set1_host(ssl, address.host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.host.c_str());
    }
    ws.next_layer().set_verify_mode(asio::ssl::verify_peer);
    auto [ec] =  // g++ 12 rule 3
        co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, use_result);
    if (ec == beast::error::timeout)
        co_return timed_out(options.attempt_limit);
    if (ec)
        co_return Error{"TLS error: " + ec.message()};
    if (auto upgraded = co_await upgrade(ws, address, secret, options); !upgraded)
        co_return upgraded.error();
    co_return ServiceSocket(std::move(stream));
}

}  // namespace brivol::detail
