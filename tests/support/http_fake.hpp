#pragma once

// A small HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, serving fixed replies
// by path and recording what it was asked. Compiled once, in the test support library.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivol::testing_support {

class FakeHttpServer {
public:
    struct Reply {
        Reply(unsigned status = 200, std::string body = {},
              std::optional<std::string> content_type = "text/html; charset=utf-8",
              std::vector<std::pair<std::string, std::string>> headers = {},
              bool announce_length = true, std::optional<std::size_t> cut_after = {},
              bool hold_open = false)
            : status(status),
              body(std::move(body)),
              content_type(std::move(content_type)),
              headers(std::move(headers)),
              announce_length(announce_length),
              cut_after(cut_after),
              hold_open(hold_open) {}
        unsigned status;
        std::string body;
        std::optional<std::string> content_type;
        std::vector<std::pair<std::string, std::string>> headers;  // more header lines
        bool announce_length;                  // without: the body ends when the connection closes
        std::optional<std::size_t> cut_after;  // bytes of the body sent before closing
        bool hold_open;  // then the connection stays open, silent, until the server ends
    };
    struct Seen {
        std::string target;
        std::string user_agent;
        std::string method;
        std::string authorization;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    FakeHttpServer();
    ~FakeHttpServer();

    unsigned short port() const;
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
    // `target` is the path with its query.
    void set(const std::string& target, Reply reply);
    std::vector<Seen> seen() const;
    // Keeps each connection open for the next request, as most servers do; off at start, when
    // each connection ends with its reply.
    void set_keep_alive(bool keep);
    // Answers as one that keeps the connection, then closes it: a server that ends its kept
    // connections while they are idle.
    void set_drops_kept(bool drop);
    // Hands each request to `observer` on the server's thread instead of recording it: for
    // long runs, whose record would only grow.
    void set_observer(std::function<void(const Seen&)> observer);
    // The connections it has taken so far.
    std::size_t accepted() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A server on 127.0.0.1 that takes connections, keeps them open and never answers.
class SilentHttpServer {
public:
    SilentHttpServer();
    ~SilentHttpServer();

    std::string base() const;
    // Whether `count` connections came in all, within `within`.
    bool wait_accepted(std::size_t count, std::chrono::milliseconds within);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brivol::testing_support
