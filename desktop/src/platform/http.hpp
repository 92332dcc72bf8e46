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

#include "platform/asio.hpp"
#include "platform/http_request.hpp"
#include "result.hpp"

namespace brivol {

// The user agent of a desktop browser, for sites that serve browsers only.
inline constexpr std::string_view desktop_browser_user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/140.0.0.0 Safari/537.36";

// libcurl's multi interface on a few threads of its own, which take the requests in turn:
// requests in flight wait there together, none holding a thread. Each thread starts with its
// first request; zero `threads` is one per four cores, at most four. Connections are kept open
// for the next requests: as many as were lately in use at once, and `max_idle_connections` more
// (a streamer's webhooks go to one or two servers), all closed once nothing has been asked for
// `idle_close`, or after a short calm when there are more than those few.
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

    const HttpClientSettings& settings() const { return *settings_; }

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
    // g++ 12 rule 2
    asio::awaitable<HttpResult<void>> send_async(HttpTransfers& transfers, std::string url,
                                                 HttpRequest request, HttpSink sink) const;

    // As send_async for a caller that keeps no coroutine waiting: `done` runs on the thread of
    // `transfers` once the request ended (never, if `transfers` stopped first).
    void hand_over(HttpTransfers& transfers, std::string url, HttpRequest request, HttpSink sink,
                   std::function<void(HttpResult<void>)> done) const;

private:
    // Shared with the requests that wait for their turn, rather than copied into each.
    std::shared_ptr<const HttpClientSettings> settings_;
};

// `text` percent-encoded for a URL's query (unreserved characters kept).
std::string url_encode(std::string_view text);

}  // namespace brivol
