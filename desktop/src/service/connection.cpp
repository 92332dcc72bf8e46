#include "service/connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <cstdio>
#include <variant>

#include "identity.hpp"
#include "service/watch_inputs.hpp"
#include "shell/runtime.hpp"
#include "text.hpp"

namespace brivol {

namespace beast = boost::beast;

class ServiceSocket::Stream {
public:
    using Plain = beast::websocket::stream<beast::tcp_stream>;
    using Tls = beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

    explicit Stream(std::unique_ptr<Plain> plain) : ws(std::move(plain)) {}
    explicit Stream(std::unique_ptr<Tls> tls) : ws(std::move(tls)) {}

    std::variant<std::unique_ptr<Plain>, std::unique_ptr<Tls>> ws;
    beast::flat_buffer buffer;  // the last message read
};

namespace {

namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;
constexpr auto use_result = asio::experimental::as_tuple(asio::use_awaitable);

constexpr std::size_t max_message = 64ull * 1024 * 1024;
constexpr std::string_view disconnected_status =
    R"({"type":"status","data":{"state":"disconnected"}})";

// Where Debian keeps the public roots of the ca-certificates package.
constexpr const char* public_roots = "/etc/ssl/certs/ca-certificates.crt";

Error url_error(std::string_view what) {
    return Error{"URL error: " + std::string(what)};
}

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

// The handshake headers in the order the service expects, then the credentials. Beast has
// already put the five upgrade fields in; they are taken out and put back in that order.
struct HandshakeHeaders {
    std::string authorization;
    std::optional<std::string> device;
    void operator()(websocket::request_type& req) const {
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
};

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

bool is_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

// Resolves with the attempt's deadline: the timer cancels the lookup.
asio::awaitable<Result<asio::ip::tcp::resolver::results_type>> resolve(
    const ServiceAddress& address, std::chrono::steady_clock::time_point deadline,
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
    auto [ec, results] = co_await resolver->async_resolve(address.host, address.port, use_result);
    timer->cancel();
    if (*expired)
        co_return timed_out(limit);
    if (ec)
        co_return io_error(ec);
    co_return results;
}

// Connects the TCP stream and sets its options; the stream's expiry bounds the connect.
asio::awaitable<Result<void>> connect_tcp(beast::tcp_stream& tcp,
                                          const asio::ip::tcp::resolver::results_type& endpoints,
                                          const ConnectOptions& options) {
    auto [ec, endpoint] = co_await tcp.async_connect(endpoints, use_result);
    (void)endpoint;
    if (ec == beast::error::timeout)
        co_return timed_out(options.attempt_limit);
    if (ec)
        co_return io_error(ec);
    set_keepalive(tcp.socket(), options);
    co_return Result<void>{};
}

// The opening handshake on a connected stream; the TCP stream's expiry bounds it.
template <class Ws>
asio::awaitable<Result<void>> upgrade(Ws& ws, const ServiceAddress& address,
                                      const std::string& secret, const ConnectOptions& options) {
    if (!is_hex(secret))
        throw std::logic_error("a hex secret is a valid header value");
    auto device = options.device_id ? options.device_id() : std::nullopt;
    if (device && !is_hex(*device))
        throw std::logic_error("a hex hash is a valid header value");
    ws.set_option(websocket::stream_base::decorator(HandshakeHeaders{"Bearer " + secret, device}));
    ws.read_message_max(max_message);
    ws.auto_fragment(false);
    websocket::response_type response;
    auto [ec] =
        co_await ws.async_handshake(response, address.authority, address.target, use_result);
    if (ec == beast::error::timeout)
        co_return timed_out(options.attempt_limit);
    if (ec && response.result_int() != 0 && response.result_int() != 101) {
        co_return Error{"HTTP error: " + std::to_string(response.result_int()) + " " +
                        std::string(response.reason())};
    }
    if (ec)
        co_return Error{"WebSocket protocol error: " + ec.message()};
    beast::get_lowest_layer(ws).expires_never();
    co_return Result<void>{};
}

}  // namespace

asio::awaitable<void> pause(const TaskPace& pace, std::string_view what,
                            std::chrono::nanoseconds wait) {
    pace.note(what, wait);
    asio::steady_timer timer(co_await asio::this_coro::executor, pace.real(wait));
    co_await timer.async_wait(asio::use_awaitable);
}

ServiceSocket::ServiceSocket(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
ServiceSocket::ServiceSocket(ServiceSocket&&) noexcept = default;
ServiceSocket& ServiceSocket::operator=(ServiceSocket&&) noexcept = default;
ServiceSocket::~ServiceSocket() = default;

asio::awaitable<std::tuple<error_code, std::string_view>> ServiceSocket::read() {
    auto& buffer = stream_->buffer;
    buffer.clear();
    auto [ec, size] = co_await std::visit(
        [&](auto& ws) { return ws->async_read(buffer, use_result); }, stream_->ws);
    co_return std::tuple(ec,
                         std::string_view(static_cast<const char*>(buffer.data().data()), size));
}

bool ServiceSocket::got_text() const {
    return std::visit([](const auto& ws) { return ws->got_text(); }, stream_->ws);
}

asio::awaitable<error_code> ServiceSocket::write_text(std::string_view text) {
    auto [ec, size] = co_await std::visit(
        [&](auto& ws) {
            ws->text(true);
            return ws->async_write(asio::buffer(text.data(), text.size()), use_result);
        },
        stream_->ws);
    (void)size;
    co_return ec;
}

int ServiceSocket::native_handle() {
    return std::visit(
        [](auto& ws) { return beast::get_lowest_layer(*ws).socket().native_handle(); },
        stream_->ws);
}

ConnectOptions default_connect_options() {
    ConnectOptions options;
    options.tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code ec;
    options.tls->load_verify_file(public_roots, ec);  // no roots: every wss attempt fails
    options.device_id = [] { return compute_device_id(); };
    return options;
}

asio::awaitable<Result<ServiceSocket>> open_service_socket(std::string address, std::string secret,
                                                           ConnectOptions options) {
    // The host judged is the host dialled: one reading serves both.
    const auto parsed = allowed_service_address(address);
    if (!parsed)
        co_return url_error("URL scheme not supported");
    auto executor = co_await asio::this_coro::executor;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(options.attempt_limit);
    auto endpoints = co_await resolve(*parsed, deadline, options.attempt_limit);
    if (!endpoints)
        co_return endpoints.error();
    if (!parsed->tls) {
        auto ws = std::make_unique<ServiceSocket::Stream::Plain>(executor);
        beast::get_lowest_layer(*ws).expires_at(deadline);
        if (auto connected =
                co_await connect_tcp(beast::get_lowest_layer(*ws), *endpoints, options);
            !connected)
            co_return connected.error();
        if (auto upgraded = co_await upgrade(*ws, *parsed, secret, options); !upgraded)
            co_return upgraded.error();
        co_return ServiceSocket(std::make_unique<ServiceSocket::Stream>(std::move(ws)));
    }
    if (!options.tls)
        co_return Error{"TLS error: no root certificates"};
    auto ws = std::make_unique<ServiceSocket::Stream::Tls>(executor, *options.tls);
    auto& tcp = beast::get_lowest_layer(*ws);
    tcp.expires_at(deadline);
    if (auto connected = co_await connect_tcp(tcp, *endpoints, options); !connected)
        co_return connected.error();
    SSL* ssl = ws->next_layer().native_handle();
    error_code not_ip;
    (void)asio::ip::make_address(parsed->host, not_ip);
    if (not_ip) {
        SSL_set_tlsext_host_name(ssl, parsed->host.c_str());
        SSL_set1_host(ssl, parsed->host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), parsed->host.c_str());
    }
    ws->next_layer().set_verify_mode(asio::ssl::verify_peer);
    auto [ec] =
        co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client, use_result);
    if (ec == beast::error::timeout)
        co_return timed_out(options.attempt_limit);
    if (ec)
        co_return Error{"TLS error: " + ec.message()};
    if (auto upgraded = co_await upgrade(*ws, *parsed, secret, options); !upgraded)
        co_return upgraded.error();
    co_return ServiceSocket(std::make_unique<ServiceSocket::Stream>(std::move(ws)));
}

std::chrono::nanoseconds next_backoff(std::chrono::nanoseconds delay) {
    const auto doubled = delay * 2;
    return doubled <= std::chrono::seconds(5) ? doubled
                                              : std::chrono::nanoseconds(std::chrono::seconds(5));
}

asio::awaitable<void> run_service_connection(ConnectionTask task) {
    const std::string address = task.address ? *task.address : service_url();
    std::chrono::nanoseconds delay = std::chrono::seconds(1);
    bool outage_reported = false;
    for (;;) {
        auto socket = co_await open_service_socket(address, task.secret, task.options);
        if (!socket) {
            if (!outage_reported) {
                const std::string line = "cannot reach the Brivol server at " +
                                         printable_url(address) + ": " +
                                         one_line(socket.error().message) + "\n";
                std::fputs(line.c_str(), stderr);
                outage_reported = true;
            }
        } else {
            delay = std::chrono::seconds(1);
            outage_reported = false;
            task.hooks.drain_queue();
            task.connected->store(true);
            task.hooks.emit("server-connection", "true");
            task.inputs->update([](WatchInputs& v) { v.service_connected = true; });
            const bool closed = co_await task.hooks.run_session(std::move(*socket));
            task.connected->store(false);
            task.hooks.emit("server-connection", "false");
            task.inputs->update([](WatchInputs& v) {
                v.service_connected = false;
                v.live_status = LiveStatus{};
            });
            task.hooks.emit("server", std::string(disconnected_status));
            if (closed)
                co_return;
        }
        co_await pause(task.pace, "reconnect", delay);
        delay = next_backoff(delay);
    }
}

void spawn_service_connection(asio::any_io_executor executor, ConnectionTask task) {
    auto strand = asio::make_strand(executor);
    asio::co_spawn(strand, run_service_connection(std::move(task)),
                   log_failure("service connection"));
}

}  // namespace brivol
