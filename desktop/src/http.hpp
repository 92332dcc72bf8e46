#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Per request: a time limit in place of the client's, the largest body accepted, progress.
struct HttpRequest {
    std::optional<std::chrono::milliseconds> time_limit;
    std::uint64_t max_body = 64ull * 1024 * 1024;
    // Bytes received and the announced total (0 when unknown); false cancels the request.
    std::function<bool(std::uint64_t received, std::uint64_t total)> progress;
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

private:
    HttpClientSettings settings_;
};

// `text` percent-encoded for a URL's query (unreserved characters kept).
std::string url_encode(std::string_view text);

}  // namespace brivol
