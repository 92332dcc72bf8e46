#pragma once

// A small HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, serving fixed replies
// by path and recording what it was asked.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <map>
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
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeHttpServer() {
        stopping_ = true;
        boost::system::error_code ec;
        // Wakes the blocking accept.
        boost::asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);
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
    void serve() {
        namespace http = boost::beast::http;
        while (!stopping_) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_)
                return;
            boost::beast::flat_buffer buffer;
            http::request<http::string_body> request;
            http::read(socket, buffer, request, ec);
            if (ec)
                continue;
            Reply reply{404, "not found", "text/plain"};
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(
                    {std::string(request.target()), std::string(request[http::field::user_agent])});
                if (auto it = replies_.find(std::string(request.target())); it != replies_.end())
                    reply = it->second;
            }
            http::response<http::string_body> response(http::status(reply.status), 11);
            response.set(http::field::content_type, reply.content_type);
            response.body() = reply.body;
            response.keep_alive(false);
            response.prepare_payload();
            http::write(socket, response, ec);
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Seen> seen_;
};

}  // namespace brivol::testing_support
