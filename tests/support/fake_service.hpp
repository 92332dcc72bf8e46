#pragma once

// A fake live service for the tests: a WebSocket server on 127.0.0.1 (plain or TLS) with a port
// chosen by the system. It records the raw opening handshake and every text frame it receives,
// answers each connection as told, and sends frames on demand.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brivol::testing_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A self-signed certificate and its key, PEM, valid for the names in `alt_names`
// ("DNS:localhost,IP:127.0.0.1").
struct TestCertificate {
    std::string cert_pem;
    std::string key_pem;
};

inline TestCertificate make_test_certificate(const std::string& alt_names) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_version(cert, 2);  // v3: TLS clients refuse extensions on older ones
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("brivol test"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, alt_names.c_str());
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    X509_sign(cert, key, EVP_sha256());
    auto to_pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return out;
    };
    TestCertificate out{to_pem([&](BIO* b) { PEM_write_bio_X509(b, cert); }), to_pem([&](BIO* b) {
                            PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
                        })};
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

class FakeService {
public:
    // What the service does with one connection.
    enum class Answer { Accept, Refuse, Silent, AcceptThenClose };

    // Plain WebSocket; with a certificate, TLS first.
    explicit FakeService(std::optional<TestCertificate> tls = std::nullopt)
        : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        if (tls) {
            tls_.emplace(asio::ssl::context::tls_server);
            tls_->use_certificate_chain(asio::buffer(tls->cert_pem));
            tls_->use_private_key(asio::buffer(tls->key_pem), asio::ssl::context::pem);
        }
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FakeService() {
        io_.stop();
        thread_.join();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    std::string url(const std::string& path = "/ws") const {
        return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + path;
    }

    // The answers of the next connections, in order; Accept once they run out.
    void answer_next(std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        for (auto a : answers) answers_.push_back(a);
    }

    std::vector<std::string> handshakes() const {
        std::lock_guard lock(mutex_);
        return handshakes_;
    }
    std::vector<std::string> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    int open_connections() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

    // Waits (10 s at most) until `done` holds under the recorder's lock.
    bool wait_until(const std::function<bool()>& done) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), done);
    }
    bool wait_for_handshakes(std::size_t n) const {
        return wait_until([&] { return handshakes_.size() >= n; });
    }
    bool wait_for_frames(std::size_t n) const {
        return wait_until([&] { return frames_.size() >= n; });
    }
    bool wait_for_open(int n) const {
        return wait_until([&] { return open_ == n; });
    }

    // To the connection open now; waits until written. False when none is open.
    bool send_text(const std::string& text) {
        return on_connection([text](auto& ws) -> asio::awaitable<void> {
            ws.text(true);
            co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
        });
    }
    bool send_binary(const std::string& bytes) {
        return on_connection([bytes](auto& ws) -> asio::awaitable<void> {
            ws.binary(true);
            co_await ws.async_write(asio::buffer(bytes), asio::use_awaitable);
        });
    }
    bool send_ping() {
        return on_connection([](auto& ws) -> asio::awaitable<void> {
            co_await ws.async_ping({}, asio::use_awaitable);
        });
    }
    bool close() {
        return on_connection([](auto& ws) -> asio::awaitable<void> {
            co_await ws.async_close(websocket::close_code::normal, asio::use_awaitable);
        });
    }

    // Runs `f(ws)` on the service's thread with the connection open now (`ws` is its WebSocket
    // stream, plain or TLS: `f` takes either) and waits until `f` is done. False when none is
    // open or `f` throws.
    template <class F>
    bool on_connection(F f) {
        std::promise<bool> done;
        auto result = done.get_future();
        asio::co_spawn(
            io_,
            [this, f, &done]() -> asio::awaitable<void> {
                decltype(current_) current;
                {
                    std::lock_guard lock(mutex_);
                    current = current_;
                }
                if (!current) {
                    done.set_value(false);
                    co_return;
                }
                try {
                    co_await current(f, f);
                    done.set_value(true);
                } catch (...) {
                    done.set_value(false);
                }
            },
            asio::detached);
        return result.get();
    }

private:
    using Plain = websocket::stream<beast::tcp_stream>;
    using Tls = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] =
                co_await acceptor_.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
            if (ec)
                co_return;
            if (tls_) {
                auto ws = std::make_shared<Tls>(std::move(socket), *tls_);
                asio::co_spawn(io_, serve_tls(ws), asio::detached);
            } else {
                auto ws = std::make_shared<Plain>(std::move(socket));
                asio::co_spawn(io_, serve(ws), asio::detached);
            }
        }
    }

    asio::awaitable<void> serve_tls(std::shared_ptr<Tls> ws) {
        auto [ec] = co_await ws->next_layer().async_handshake(
            asio::ssl::stream_base::server, asio::experimental::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
        co_await serve(ws);
    }

    template <class Ws>
    asio::awaitable<void> serve(std::shared_ptr<Ws> ws) {
        auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);
        std::string raw;
        auto [ec, n] = co_await asio::async_read_until(ws->next_layer(), asio::dynamic_buffer(raw),
                                                       "\r\n\r\n", as_tuple);
        if (ec)
            co_return;
        Answer answer = Answer::Accept;
        {
            std::lock_guard lock(mutex_);
            handshakes_.push_back(raw.substr(0, n));
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
        }
        changed_.notify_all();
        if (answer == Answer::Silent) {
            silent_.push_back(ws);
            co_return;
        }
        if (answer == Answer::Refuse) {
            const std::string reply = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
            co_await asio::async_write(ws->next_layer(), asio::buffer(reply), as_tuple);
            co_return;
        }
        auto [accept_ec] = co_await ws->async_accept(asio::buffer(raw), as_tuple);
        if (accept_ec)
            co_return;
        if (answer == Answer::AcceptThenClose) {
            co_await ws->async_close(websocket::close_code::normal, as_tuple);
            co_return;
        }
        {
            std::lock_guard lock(mutex_);
            ++open_;
            current_ =
                [ws](std::function<asio::awaitable<void>(Plain&)> plain,
                     std::function<asio::awaitable<void>(Tls&)> tls) -> asio::awaitable<void> {
                if constexpr (std::is_same_v<Ws, Plain>)
                    co_await plain(*ws);
                else
                    co_await tls(*ws);
            };
        }
        changed_.notify_all();
        beast::flat_buffer buffer;
        for (;;) {
            auto [read_ec, size] = co_await ws->async_read(buffer, as_tuple);
            if (read_ec)
                break;
            {
                std::lock_guard lock(mutex_);
                if (ws->got_text())
                    frames_.push_back(beast::buffers_to_string(buffer.data()));
            }
            changed_.notify_all();
            buffer.consume(size);
        }
        {
            std::lock_guard lock(mutex_);
            --open_;
            current_ = nullptr;
        }
        changed_.notify_all();
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::optional<asio::ssl::context> tls_;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Answer> answers_;
    std::vector<std::string> handshakes_;
    std::vector<std::string> frames_;
    int open_ = 0;
    std::function<asio::awaitable<void>(std::function<asio::awaitable<void>(Plain&)>,
                                        std::function<asio::awaitable<void>(Tls&)>)>
        current_;
    std::vector<std::shared_ptr<void>> silent_;  // held open, never answered
};

}  // namespace brivol::testing_support
