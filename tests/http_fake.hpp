/*
 * Runs an io_context on a thread of its own, where an accept loop hands each socket to an object
 * that reads one request, gets the matching reply and writes it. The test's thread sets replies
 * and reads the record meanwhile, so both are guarded by one mutex. The port is bound in the
 * constructor, so the base address is valid at once.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, serving fixed replies
// by path and recording what it was asked.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivol::testing_support {

class FakeHttpServer {
public:
    struct Reply {
        unsigned status = 200;
        std::string body;
        std::string content_type = "text/html; charset=utf-8";
    };
    struct Seen {
        std::string target;
        std::string user_agent;
    };

    FakeHttpServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        // Queued before the thread starts: without pending work, `run` would return at once and
        // nothing would be served.
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FakeHttpServer() {
        // Stopping does not wait for idle clients. Their handlers, and the connections these keep
        // alive, go when `io_` is destroyed, after the thread has been joined.
        io_.stop();
        thread_.join();
    }

    std::string base() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }
    // `target` is the path with its query.
    void set(const std::string& target, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[target] = std::move(reply);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // One connection: a request, its reply, then the end. Connections are served side by side:
    // a client that opens one and sends nothing (a web view's preconnect) holds no other back.
    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(boost::asio::ip::tcp::socket s, FakeHttpServer& owner)
            : socket(std::move(s)), server(owner) {}
        void start() {
            boost::beast::http::async_read(
                socket, buffer, request,
                [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                    if (!ec)
                        self->respond();
                });
        }
        void respond() {
            namespace http = boost::beast::http;
            const auto reply = server.answer(request);
            response = http::response<http::string_body>(http::status(reply.status), 11);
            response.set(http::field::content_type, reply.content_type);
            response.body() = reply.body;
            response.keep_alive(false);
            // Computes the content length, so it must follow the body.
            response.prepare_payload();
            http::async_write(socket, response,
                              [self = shared_from_this()](boost::system::error_code, std::size_t) {
                                  boost::system::error_code ignored;
                                  self->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both,
                                                        ignored);
                              });
        }
        boost::asio::ip::tcp::socket socket;
        FakeHttpServer& server;
        boost::beast::flat_buffer buffer;
        boost::beast::http::request<boost::beast::http::string_body> request;
        boost::beast::http::response<boost::beast::http::string_body> response;
    };

    void accept() {
        acceptor_.async_accept(
            [this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
                if (ec)
                    return;
                std::make_shared<Connection>(std::move(socket), *this)->start();
                accept();
            });
    }

    Reply answer(const boost::beast::http::request<boost::beast::http::string_body>& request) {
        namespace http = boost::beast::http;
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so requests answered with 404 count too.
        seen_.push_back(
            {std::string(request.target()), std::string(request[http::field::user_agent])});
        // The match is exact, query included: "/a?x=1" does not find a reply set for "/a".
        const auto it = replies_.find(std::string(request.target()));
        return it != replies_.end() ? it->second : Reply{404, "not found", "text/plain"};
    }

    // Declared first, so it outlives the acceptor built on it.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Seen> seen_;
};

}  // namespace brivol::testing_support
