#include "http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

#include "text.hpp"
#include "webhook.hpp"

namespace brivol {
namespace {

struct CurlCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpSink* sink = nullptr;
    const HttpRequest* request = nullptr;
    std::uint64_t received = 0;
    bool too_large = false;
    // The header block being read; each redirect's reply starts a new one.
    HttpHead head;
    bool head_complete = false;
    bool head_sent = false;

    bool send_head() {
        head_sent = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        return !sink->head || sink->head(head);
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    try {
        if (line.starts_with("HTTP/")) {
            t.head = HttpHead{};
            t.head_complete = false;
        } else if (trim_blanks(line).empty()) {
            t.head_complete = true;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            t.head.headers.emplace_back(trim_blanks(line.substr(0, colon)),
                                        trim_blanks(line.substr(colon + 1)));
        }
    } catch (...) {
        return 0;
    }
    return n;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    try {
        if (!t.head_sent && !t.send_head())
            return CURL_WRITEFUNC_ERROR;
        t.received += n;
        if (t.received > t.request->max_body) {
            t.too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return !t.sink->chunk || t.sink->chunk(std::string_view(data, n)) ? n
                                                                          : CURL_WRITEFUNC_ERROR;
    } catch (...) {
        return CURL_WRITEFUNC_ERROR;
    }
}

int on_progress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(self);
    try {
        return t.request->progress(static_cast<std::uint64_t>(now),
                                   static_cast<std::uint64_t>(total))
                   ? 0
                   : 1;
    } catch (...) {
        return 1;
    }
}

}  // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (equals_ignoring_ascii_case(it->first, name))
            return it->second;
    return std::nullopt;
}

std::optional<std::uint64_t> HttpHead::content_length() const {
    const auto value = header("Content-Length");
    if (!value || value->empty())
        return std::nullopt;
    std::uint64_t n = 0;
    const auto* end = value->data() + value->size();
    const auto [at, ec] = std::from_chars(value->data(), end, n);
    if (ec != std::errc{} || at != end)
        return std::nullopt;
    return n;
}

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {
    global_init();
}

Result<void> HttpClient::send(std::string_view url, const HttpRequest& request,
                              const HttpSink& sink) const {
    std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
    if (!curl)
        return Error{"curl_easy_init failed"};
    CURL* h = curl.get();
    const std::string address(url);
    Transfer transfer;
    transfer.curl = h;
    transfer.sink = &sink;
    transfer.request = &request;
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_protocols.c_str());
    // Credentials never follow a redirect to another host (libcurl's default, kept on purpose).
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (!settings_.user_agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    const auto limit = request.time_limit.value_or(settings_.time_limit);
    if (limit.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));

    std::unique_ptr<curl_slist, ListCloser> headers;
    const auto add = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return false;
        (void)headers.release();  // `grown` is the same list, one line longer
        headers.reset(grown);
        return true;
    };
    for (const auto& header : request.headers)
        if (!add(header.name + ": " + header.value))
            return Error{"out of memory"};
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        // The bytes go as they are: no content type but the caller's, no wait for "100 Continue".
        const bool typed = std::ranges::any_of(request.headers, [](const HttpHeader& header) {
            return equals_ignoring_ascii_case(header.name, "Content-Type");
        });
        if ((!typed && !add("Content-Type:")) || !add("Expect:"))
            return Error{"out of memory"};
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (request.progress) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    }
    const CURLcode code = curl_easy_perform(h);
    if (transfer.too_large)
        return Error{"the reply is larger than " + std::to_string(request.max_body) + " bytes"};
    if (!transfer.head_sent) {
        // An empty body, or a body that broke off before its first byte: the reply still came.
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        const bool replied = code == CURLE_OK || (transfer.head_complete && status != 0 &&
                                                  (status < 300 || status >= 400));
        if (replied && !transfer.send_head() && code == CURLE_OK)
            return Error{"the request was cancelled"};
    }
    if (code != CURLE_OK)
        return Error{curl_easy_strerror(code)};
    return {};
}

Result<long> HttpClient::get_streamed(std::string_view url,
                                      const std::function<bool(std::string_view)>& sink,
                                      const HttpRequest& request) const {
    long status = 0;
    const HttpSink streamed{[&status](const HttpHead& head) {
                                status = head.status;
                                return true;
                            },
                            sink};
    if (auto sent = send(url, request, streamed); !sent)
        return sent.error();
    return status;
}

Result<HttpResponse> HttpClient::get(std::string_view url, const HttpRequest& request) const {
    HttpResponse response;
    auto status = get_streamed(
        url,
        [&](std::string_view piece) {
            response.body.append(piece);
            return true;
        },
        request);
    if (!status)
        return status.error();
    response.status = *status;
    return response;
}

bool timed_out(const Error& error) {
    return error.message == curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
}

std::string url_encode(std::string_view text) {
    return percent_encode_value(text);
}

}  // namespace brivol
