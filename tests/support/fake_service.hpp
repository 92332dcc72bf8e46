#pragma once

// A fake live service for the tests: a WebSocket server on 127.0.0.1 (plain or TLS) with a port
// chosen by the system. It records the raw opening handshake and every text frame it receives,
// answers each connection as told, and sends frames on demand. Compiled once, in the test support
// library: its WebSocket and TLS code is the heaviest a test would otherwise compile.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/asio.hpp"

namespace brivol::testing_support {

// A self-signed certificate and its key, PEM, valid for the names in `alt_names`
// ("DNS:localhost,IP:127.0.0.1").
struct TestCertificate {
    std::string cert_pem;
    std::string key_pem;
};

TestCertificate make_test_certificate(const std::string& alt_names);

class FakeService {
public:
    // What the service does with one connection.
    enum class Answer { Accept, Refuse, Silent, AcceptThenClose };
    // The open connection's WebSocket stream, plain or TLS (fake_service_streams.hpp).
    struct Stream;

    // Plain WebSocket; with a certificate, TLS first.
    explicit FakeService(std::optional<TestCertificate> tls = std::nullopt);
    ~FakeService();

    unsigned short port() const;
    std::string url(const std::string& path = "/ws") const;

    // The answers of the next connections, in order; Accept once they run out.
    void answer_next(std::vector<Answer> answers);

    std::vector<std::string> handshakes() const;
    std::vector<std::string> frames() const;
    int open_connections() const;

    // Waits (10 s at most) until `done` holds under the recorder's lock.
    bool wait_until(const std::function<bool()>& done) const;
    bool wait_for_handshakes(std::size_t n) const;
    bool wait_for_frames(std::size_t n) const;
    bool wait_for_open(int n) const;

    // To the connection open now; waits until written. False when none is open.
    bool send_text(const std::string& text);
    bool send_binary(const std::string& bytes);
    bool send_ping();
    bool close();

    // Runs `f(stream)` on the service's thread with the connection open now and waits until `f`
    // is done. False when none is open or `f` throws.
    bool on_stream(std::function<asio::awaitable<void>(Stream&)> f);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brivol::testing_support
