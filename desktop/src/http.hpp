#pragma once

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

// The user agent of a desktop browser, for sites that serve browsers only.
inline constexpr std::string_view desktop_browser_user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/140.0.0.0 Safari/537.36";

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

// One header of a request. A sensitive one (a bearer token) goes into the request only: it is
// never written anywhere else, and libcurl drops it when a redirect leads to another host,
// port or scheme.
struct HttpHeader {
    std::string name;
    std::string value;
    bool sensitive = false;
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

// An HTTP client over libcurl: TLS, redirects, the system's proxy settings. Calls block: run
// them on the blocking pool. Failures are curl's English one-line descriptions, which every
// caller puts after its own French words.
class HttpClient {
public:
    explicit HttpClient(HttpClientSettings settings = {});

    const HttpClientSettings& settings() const { return settings_; }

    // GET with the body in memory. Any status is a reply; only transport failures are errors.
    Result<HttpResponse> get(std::string_view url, const HttpRequest& request = {}) const;

    // GET with the body handed to `sink` piece by piece (false from the sink cancels);
    // answers the status.
    Result<long> get_streamed(std::string_view url,
                              const std::function<bool(std::string_view)>& sink,
                              const HttpRequest& request = {}) const;

    // Any method: the reply goes to `sink` as it arrives. The error is curl's description (or
    // the body limit's); whether `sink.head` ran tells a missing reply from a broken body.
    Result<void> send(std::string_view url, const HttpRequest& request, const HttpSink& sink) const;

private:
    HttpClientSettings settings_;
};

// Whether a request failed because its time limit passed.
bool timed_out(const Error& error);

// `text` percent-encoded for a URL's query (unreserved characters kept).
std::string url_encode(std::string_view text);

}  // namespace brivol
