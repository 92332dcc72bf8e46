/*
 * Runs the server's io_context on one background thread while the test calls in from its own.
 * accept_loop spawns a coroutine for each connection, which records what arrives in State and
 * signals `changed`; the test reads those records, or waits on them, under State's mutex. Sends go
 * the other way: send_now wraps the write in a visitor, on_stream spawns it on the service's
 * thread through `current`, and the calling thread blocks until it has finished.
 */
#include "support/fake_service.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <future>
#include <tuple>

#include "support/fake_service_state.hpp"

namespace brivol::testing_support {

TestCertificate make_test_certificate(const std::string& alt_names) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Both times count from now: valid since an hour ago (3600 s), so a small clock difference
    // does no harm, and for one more day (86400 s).
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_version(cert, 2);  // v3: TLS clients refuse extensions on older ones
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("brivol test"), -1, -1, 0);
    // The same name as subject and issuer, and its own key below, make the certificate
    // self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, alt_names.c_str());
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    // Signing comes last because the signature covers the fields and the extension set above.
    X509_sign(cert, key, EVP_sha256());
    auto to_pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The bytes still belong to the BIO, so they are copied before it is freed.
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

asio::awaitable<void> FakeService::State::accept_loop() {
    for (;;) {
        auto accepted =
            co_await acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
        auto& ec = std::get<0>(accepted);
        auto& socket = std::get<1>(accepted);
        if (ec)
            co_return;
        // Detached, so the loop goes back to accepting while this connection is still being
        // served.
        if (tls)
            asio::co_spawn(io, serve_tls(std::move(socket)), asio::detached);
        else
            asio::co_spawn(io, serve_plain(std::move(socket)), asio::detached);
    }
}

FakeService::FakeService(std::optional<TestCertificate> tls) : state_(std::make_unique<State>()) {
    if (tls) {
        state_->tls.emplace(asio::ssl::context::tls_server);
        state_->tls->use_certificate_chain(asio::buffer(tls->cert_pem));
        state_->tls->use_private_key(asio::buffer(tls->key_pem), asio::ssl::context::pem);
    }
    // Spawned before the thread starts, because run() returns at once when the io_context has no
    // work.
    asio::co_spawn(state_->io, state_->accept_loop(), asio::detached);
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

FakeService::~FakeService() {
    // Coroutines still waiting are not run to their end; after the join no other thread uses
    // State, which is destroyed next.
    state_->io.stop();
    state_->thread.join();
}

unsigned short FakeService::port() const {
    return state_->acceptor.local_endpoint().port();
}

std::string FakeService::url(const std::string& path) const {
    return std::string(state_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) +
           path;
}

void FakeService::answer_next(std::vector<Answer> answers) {
    std::lock_guard lock(state_->mutex);
    for (auto a : answers) state_->answers.push_back(a);
}

std::vector<std::string> FakeService::handshakes() const {
    std::lock_guard lock(state_->mutex);
    return state_->handshakes;
}

std::vector<std::string> FakeService::frames() const {
    std::lock_guard lock(state_->mutex);
    return state_->frames;
}

int FakeService::open_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

// `done` runs with the mutex held, so it must not call frames(), handshakes() or
// open_connections(), which lock it again. At the timeout the result is whatever `done` says then.
bool FakeService::wait_until(const std::function<bool()>& done) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(10), done);
}

bool FakeService::wait_for_handshakes(std::size_t n) const {
    return wait_until([&] { return state_->handshakes.size() >= n; });
}

bool FakeService::wait_for_frames(std::size_t n) const {
    return wait_until([&] { return state_->frames.size() >= n; });
}

// Tests for equality because `open` also goes down: with n = 0 this is true at once if no
// connection has opened yet.
bool FakeService::wait_for_open(int n) const {
    return wait_until([&] { return state_->open == n; });
}

bool FakeService::State::send_now(FakeService& service, Sending what, std::string bytes) {
    return service.on_stream([what, bytes = std::move(bytes)](Stream& stream) {
        // The pointer's type picks the send_on overload, plain or TLS; each is compiled in its own
        // unit.
        return std::visit([&](auto* ws) { return send_on(*ws, what, bytes); }, stream.ws);
    });
}

bool FakeService::send_text(const std::string& text) {
    return State::send_now(*this, State::Sending::Text, text);
}

bool FakeService::send_binary(const std::string& bytes) {
    return State::send_now(*this, State::Sending::Binary, bytes);
}

bool FakeService::send_ping() {
    return State::send_now(*this, State::Sending::Ping);
}

bool FakeService::close() {
    return State::send_now(*this, State::Sending::Close);
}

// Must not be called on the service's thread: get() below would block the one thread that can run
// the coroutine.
bool FakeService::on_stream(std::function<asio::awaitable<void>(Stream&)> f) {
    std::promise<bool> done;
    auto result = done.get_future();
    asio::co_spawn(
        state_->io,
        [this, f = std::move(f), &done]() -> asio::awaitable<void> {
            decltype(state_->current) current;
            {
                // Copied so that the lock is not held across the co_await, where read_frames needs
                // it to record. The copy also keeps the stream alive if the connection ends
                // meanwhile.
                std::lock_guard lock(state_->mutex);
                current = state_->current;
            }
            if (!current) {
                done.set_value(false);
                co_return;
            }
            try {
                auto visiting = current(f);
                co_await std::move(visiting);  // g++ 12 rule 1
                done.set_value(true);
            } catch (...) {
                done.set_value(false);
            }
        },
        asio::detached);
    return result.get();
}

}  // namespace brivol::testing_support
