/*
 * Provides two HTTP servers for tests, each on a loopback port with one thread of its own. The
 * first parses each request, records it or passes it to an observer, and writes the reply set for
 * that exact target, built by hand so that it can be cut short, lack a length or leave the
 * connection hanging. The second accepts connections and never reads or answers. Handlers run on
 * the server's thread and share State with the test through its mutex or atomics.
 */
#include "support/http_fake.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/asio.hpp"

namespace brivol::testing_support {
namespace {

// An acceptor on 127.0.0.1 and the thread that runs it; each connection goes to `take`.
struct Loopback {
    Loopback() : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {}

    // `take` is stored and the first accept queued before the thread starts, as run() would return
    // at once without work. `take` runs on that thread, so while it blocks nothing else is served.
    void start(std::function<void(asio::ip::tcp::socket)> take) {
        on_accept = std::move(take);
        accept();
        thread = std::thread([this] { io.run(); });
    }
    // Has to run before the owner's state is destroyed: the handlers use that state until the join
    // returns.
    void stop() {
        io.stop();
        thread.join();
    }
    std::string base() const {
        return "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    }

    asio::io_context io;
    asio::ip::tcp::acceptor acceptor;
    std::thread thread;

private:
    void accept() {
        acceptor.async_accept([this](boost::system::error_code ec, asio::ip::tcp::socket socket) {
            if (ec)
                return;
            on_accept(std::move(socket));
            // Each accept takes one connection, so the next is queued here; after an error none
            // is, and accepting ends.
            accept();
        });
    }

    std::function<void(asio::ip::tcp::socket)> on_accept;
};

}  // namespace

struct FakeHttpServer::State {
    // One connection: a request, its reply, then the end, or the next request when the server
    // keeps connections alive. Connections are served side by side: a client that opens one and
    // sends nothing (a web view's preconnect) holds no other back.
    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(asio::ip::tcp::socket s, State& owner) : socket(std::move(s)), server(owner) {}
        void start() {
            // A parser reads a single message, so every request gets a new one. `buffer` stays, as
            // it may already hold the start of the next request.
            parser.emplace();
            parser->body_limit(64 * 1024 * 1024);
            boost::beast::http::async_read(
                socket, buffer, *parser,
                [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                    if (!ec)
                        self->respond();
                });
        }
        void respond() {
            bool hold = false;
            // Read anew for each request, so set_keep_alive also affects connections already open.
            // The client has to allow it too.
            const bool kept = server.keep_alive && parser->get().keep_alive();
            // Kept in a member because the write refers to these bytes until it completes.
            out = server.answer(parser->get(), kept, hold);
            // With drops_kept the reply does not announce a close, yet the socket is shut down
            // after it: the client finds a connection it meant to reuse gone.
            const bool again = kept && !server.drops_kept;
            asio::async_write(socket, asio::buffer(out),
                              [self = shared_from_this(), again, hold](boost::system::error_code ec,
                                                                       std::size_t) {
                                  if (hold) {
                                      std::lock_guard lock(self->server.mutex);
                                      // Stored so that the socket stays open once the handler is
                                      // gone; nothing more is read from it or written to it.
                                      self->server.held.push_back(self);
                                      return;
                                  }
                                  if (again && !ec)
                                      return self->start();
                                  boost::system::error_code ignored;
                                  self->socket.shutdown(asio::ip::tcp::socket::shutdown_both,
                                                        ignored);
                              });
        }
        asio::ip::tcp::socket socket;
        State& server;
        boost::beast::flat_buffer buffer;
        std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser;
        std::string out;
    };

    // Records the request; the whole answer as it goes on the wire.
    std::string answer(const boost::beast::http::request<boost::beast::http::string_body>& request,
                       bool keep, bool& hold_open) {
        namespace http = boost::beast::http;
        // Sent when no reply is set for the target.
        Reply reply{404, "not found", "text/plain"};
        Seen seen{std::string(request.target()),
                  std::string(request[http::field::user_agent]),
                  std::string(request.method_string()),
                  std::string(request[http::field::authorization]),
                  request.body(),
                  {}};
        // Repeated headers stay separate entries, in the order they came.
        for (const auto& field : request)
            seen.headers.emplace_back(field.name_string(), field.value());
        std::function<void(const Seen&)> observer;
        {
            std::lock_guard lock(mutex);
            observer = this->observer;
            // An observer replaces the record: while one is set, seen() does not grow.
            if (!observer)
                this->seen.push_back(seen);
            // The whole target has to match, query included: a reply set for "/a" does not answer
            // "/a?x=1".
            if (auto it = replies.find(seen.target); it != replies.end())
                reply = it->second;
        }
        // Called without the lock, so the observer may call set() or seen(). The reply is already
        // chosen, so a set() made here counts from the next request on.
        if (observer)
            observer(seen);
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
        if (reply.content_type)
            out += "Content-Type: " + *reply.content_type + "\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        // The announced length is that of the full body even when it is cut: "abcdef" with
        // cut_after 2 announces 6 and sends "ab".
        if (reply.announce_length)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        // HTTP/1.1 keeps a connection open unless told otherwise, so only the closing case needs a
        // header.
        out += keep ? "\r\n" : "Connection: close\r\n\r\n";
        out += reply.body.substr(0, reply.cut_after.value_or(reply.body.size()));
        hold_open = reply.hold_open;
        return out;
    }

    Loopback loop;
    std::atomic<bool> keep_alive{false};
    std::atomic<bool> drops_kept{false};
    std::atomic<std::size_t> accepted{0};
    mutable std::mutex mutex;
    std::map<std::string, Reply> replies;
    std::vector<Seen> seen;
    std::function<void(const Seen&)> observer;
    std::vector<std::shared_ptr<Connection>> held;  // replies that hold their connection open
};

FakeHttpServer::FakeHttpServer() : state_(std::make_unique<State>()) {
    state_->loop.start([state = state_.get()](asio::ip::tcp::socket socket) {
        // Counted before anything is read, so a connection that sends no request counts, and
        // several requests on one kept connection count once.
        ++state->accepted;
        // Started only once a shared_ptr owns it, as start() calls shared_from_this().
        std::make_shared<State::Connection>(std::move(socket), *state)->start();
    });
}

FakeHttpServer::~FakeHttpServer() {
    state_->loop.stop();
}

unsigned short FakeHttpServer::port() const {
    return state_->loop.acceptor.local_endpoint().port();
}

void FakeHttpServer::set(const std::string& target, Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->replies[target] = std::move(reply);
}

std::vector<FakeHttpServer::Seen> FakeHttpServer::seen() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen;
}

void FakeHttpServer::set_keep_alive(bool keep) {
    state_->keep_alive = keep;
}

void FakeHttpServer::set_drops_kept(bool drop) {
    state_->drops_kept = drop;
}

std::size_t FakeHttpServer::accepted() const {
    return state_->accepted;
}

void FakeHttpServer::set_observer(std::function<void(const Seen&)> observer) {
    std::lock_guard lock(state_->mutex);
    state_->observer = std::move(observer);
}

struct SilentHttpServer::State {
    Loopback loop;
    std::mutex mutex;
    std::condition_variable changed;
    // Held until the server goes, so clients stay connected. Declared after `loop`, so the sockets
    // are destroyed before the io_context they use.
    std::vector<asio::ip::tcp::socket> sockets;
};

SilentHttpServer::SilentHttpServer() : state_(std::make_unique<State>()) {
    state_->loop.start([state = state_.get()](asio::ip::tcp::socket socket) {
        {
            std::lock_guard lock(state->mutex);
            state->sockets.push_back(std::move(socket));
        }
        state->changed.notify_all();
    });
}

SilentHttpServer::~SilentHttpServer() {
    state_->loop.stop();
}

std::string SilentHttpServer::base() const {
    return state_->loop.base();
}

// Sockets are never removed, so the count only grows and a connection the client has since closed
// still counts.
bool SilentHttpServer::wait_accepted(std::size_t count, std::chrono::milliseconds within) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, within, [&] { return state_->sockets.size() >= count; });
}

}  // namespace brivol::testing_support
