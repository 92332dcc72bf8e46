#pragma once

// A small HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, serving fixed replies
// by path and recording what it was asked.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brivol::testing_support {

class FakeHttpServer {
public:
    struct Reply {
        Reply(unsigned status = 200, std::string body = {},
              std::optional<std::string> content_type = "text/html; charset=utf-8",
              std::vector<std::pair<std::string, std::string>> headers = {},
              bool announce_length = true, std::optional<std::size_t> cut_after = {})
            : status(status),
              body(std::move(body)),
              content_type(std::move(content_type)),
              headers(std::move(headers)),
              announce_length(announce_length),
              cut_after(cut_after) {}
        unsigned status;
        std::string body;
        std::optional<std::string> content_type;
        std::vector<std::pair<std::string, std::string>> headers;  // more header lines
        bool announce_length;                  // without: the body ends when the connection closes
        std::optional<std::size_t> cut_after;  // bytes of the body sent before closing
    };
    struct Seen {
        std::string target;
        std::string user_agent;
        std::string method;
        std::string authorization;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    FakeHttpServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FakeHttpServer() {
        io_.stop();
        thread_.join();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
    // `target` is the path with its query.
    void set(const std::string& target, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[target] = std::move(reply);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Hands each request to `observer` on the server's thread instead of recording it: for
    // long runs, whose record would only grow.
    void set_observer(std::function<void(const Seen&)> observer) {
        std::lock_guard lock(mutex_);
        observer_ = std::move(observer);
    }

private:
    // One connection: a request, its reply, then the end. Connections are served side by side:
    // a client that opens one and sends nothing (a web view's preconnect) holds no other back.
    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(boost::asio::ip::tcp::socket s, FakeHttpServer& owner)
            : socket(std::move(s)), server(owner) {
            parser.body_limit(64 * 1024 * 1024);
        }
        void start() {
            boost::beast::http::async_read(
                socket, buffer, parser,
                [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                    if (!ec)
                        self->respond();
                });
        }
        void respond() {
            out = server.answer(parser.get());
            boost::asio::async_write(
                socket, boost::asio::buffer(out),
                [self = shared_from_this()](boost::system::error_code, std::size_t) {
                    boost::system::error_code ignored;
                    self->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
                });
        }
        boost::asio::ip::tcp::socket socket;
        FakeHttpServer& server;
        boost::beast::flat_buffer buffer;
        boost::beast::http::request_parser<boost::beast::http::string_body> parser;
        std::string out;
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

    // Records the request; the whole answer as it goes on the wire.
    std::string answer(
        const boost::beast::http::request<boost::beast::http::string_body>& request) {
        namespace http = boost::beast::http;
        Reply reply{404, "not found", "text/plain"};
        Seen seen{std::string(request.target()),
                  std::string(request[http::field::user_agent]),
                  std::string(request.method_string()),
                  std::string(request[http::field::authorization]),
                  request.body(),
                  {}};
        for (const auto& field : request)
            seen.headers.emplace_back(field.name_string(), field.value());
        std::function<void(const Seen&)> observer;
        {
            std::lock_guard lock(mutex_);
            observer = observer_;
            if (!observer)
                seen_.push_back(seen);
            if (auto it = replies_.find(seen.target); it != replies_.end())
                reply = it->second;
        }
        if (observer)
            observer(seen);
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
        if (reply.content_type)
            out += "Content-Type: " + *reply.content_type + "\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        if (reply.announce_length)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += reply.body.substr(0, reply.cut_after.value_or(reply.body.size()));
        return out;
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Seen> seen_;
    std::function<void(const Seen&)> observer_;
};

// A server on 127.0.0.1 that takes connections, keeps them open and never answers.
class SilentHttpServer {
public:
    SilentHttpServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~SilentHttpServer() {
        io_.stop();
        thread_.join();
    }

    std::string base() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }
    // Whether `count` connections came in all, within `within`.
    bool wait_accepted(std::size_t count, std::chrono::milliseconds within) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return sockets_.size() >= count; });
    }

private:
    void accept() {
        acceptor_.async_accept(
            [this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
                if (ec)
                    return;
                {
                    std::lock_guard lock(mutex_);
                    sockets_.push_back(std::move(socket));
                }
                changed_.notify_all();
                accept();
            });
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<boost::asio::ip::tcp::socket> sockets_;
    std::thread thread_;
};

}  // namespace brivol::testing_support
