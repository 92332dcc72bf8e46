#pragma once

// The records of an HTTP request and its reply, as the client and its transfers use them.

#include <boost/system/result.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"

namespace brivol {

// How a client behaves on every request: its User-Agent (none when empty) and total time limit
// per request, from connecting to the last byte of the body (none when zero).
struct HttpClientSettings {
    std::string user_agent;
    std::chrono::milliseconds time_limit{0};
};

// A reply whose body was read whole.
struct HttpResponse {
    long status = 0;
    std::string body;
};

// One header of a request. An Authorization or Cookie header goes to the request's own origin
// only: libcurl leaves it out once a redirect leads to another host, port or scheme.
struct HttpHeader {
    std::string name;
    std::string value;
};

// Per request: a time limit in place of the client's, the largest body accepted, progress.
struct HttpRequest {
    std::optional<std::chrono::milliseconds> time_limit;
    std::uint64_t max_body = 64ull * 1024 * 1024;
    // Bytes received and the announced total (0 when unknown); false cancels the request.
    std::function<bool(std::uint64_t received, std::uint64_t total)> progress;
    std::vector<HttpHeader> headers;
    // When set, the request is a POST of exactly these bytes, with no content type but one
    // that `headers` gives.
    std::optional<std::string_view> body;
    // Schemes a redirect may lead to (libcurl's list form); the request's own may be either.
    std::string redirect_protocols = "http,https";
    // libcurl's "Accept: */*" when `headers` has no Accept; off for a request whose headers
    // are exactly those it lists.
    bool default_accept = true;
};

// The status and headers of the final reply, after redirects.
struct HttpHead {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    // The last header of that name, any letter case.
    std::optional<std::string> header(std::string_view name) const;
    // The announced body length, when Content-Length holds a number.
    std::optional<std::uint64_t> content_length() const;
};

// Takes a reply as it arrives: `head` once, before the first chunk (also for an empty body),
// then every chunk of the body in order. False from either cancels the request.
struct HttpSink {
    std::function<bool(const HttpHead&)> head;
    std::function<bool(std::string_view)> chunk;
};

// Why a request got no whole reply.
enum class HttpFailure {
    transport,  // no usable exchange: the address, the name, the connection, TLS, a broken reply
    timed_out,  // the time limit passed
    cancelled,  // a sink or the progress callback asked to stop
    too_large,  // the body went past the request's max_body
};

// A failed request: what kind of failure, and its description (curl's, or ours for the body
// limit and a cancelled request).
struct HttpError : Error {
    HttpFailure failure = HttpFailure::transport;
    bool operator==(const HttpError&) const = default;
};

template <class T>
using HttpResult = boost::system::result<T, HttpError>;

}  // namespace brivol
