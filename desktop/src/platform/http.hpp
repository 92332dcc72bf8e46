#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

// libcurl's multi interface on a few threads of its own, which take the requests in turn:
// requests in flight wait there together, none holding a thread. Each thread starts with its
// first request; zero `threads` is one per four cores, at most four. Connections are kept open
// for the next requests: those in use, and `max_idle_connections` more (a streamer's webhooks go
// to one or two servers), all closed once nothing has been asked for `idle_close`.
class HttpTransfers {
public:
    static constexpr unsigned max_idle_connections = 8;
    static constexpr std::chrono::milliseconds default_idle_close{5000};

    explicit HttpTransfers(unsigned threads = 0,
                           std::chrono::milliseconds idle_close = default_idle_close);
    ~HttpTransfers();  // stop()
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Ends the threads. A request still in flight, or sent later, is dropped: the coroutine that
    // waits for it is destroyed, never resumed.
    void stop();

private:
    friend class HttpClient;
    struct State;
    std::shared_ptr<State> next();  // the thread whose turn it is
    std::vector<std::shared_ptr<State>> states_;
    std::atomic<unsigned> turn_{0};
};

// An HTTP client over libcurl: TLS, redirects, the system's proxy settings. The plain calls
// block: run them on the runtime's slow pool. Failures are curl's English one-line
// descriptions, which every caller puts after its own French words.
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

    // Any method: the reply goes to `sink` as it arrives. Whether `sink.head` ran tells a
    // missing reply from a broken body.
    HttpResult<void> send(std::string_view url, const HttpRequest& request,
                          const HttpSink& sink) const;

    // As send, from a coroutine, without holding a thread while the request waits: it runs on
    // the thread of `transfers`, which calls `sink`. A body is copied. Resumes on the
    // coroutine's executor.
    boost::asio::awaitable<HttpResult<void>> send_async(HttpTransfers& transfers, std::string url,
                                                        HttpRequest request, HttpSink sink) const;

private:
    HttpClientSettings settings_;
};

// `text` percent-encoded for a URL's query (unreserved characters kept).
std::string url_encode(std::string_view text);

}  // namespace brivol
