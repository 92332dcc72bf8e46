#include "http.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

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

struct Transfer {
    const std::function<bool(std::string_view)>* sink = nullptr;
    const HttpRequest* request = nullptr;
    std::uint64_t received = 0;
    bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    t.received += n;
    if (t.received > t.request->max_body) {
        t.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        return (*t.sink)(std::string_view(data, n)) ? n : CURL_WRITEFUNC_ERROR;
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

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {
    global_init();
}

Result<long> HttpClient::get_streamed(std::string_view url,
                                      const std::function<bool(std::string_view)>& sink,
                                      const HttpRequest& request) const {
    std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
    if (!curl)
        return Error{"curl_easy_init failed"};
    CURL* h = curl.get();
    const std::string address(url);
    Transfer transfer{&sink, &request};
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (!settings_.user_agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    const auto limit = request.time_limit.value_or(settings_.time_limit);
    if (limit.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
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
    if (code != CURLE_OK)
        return Error{curl_easy_strerror(code)};
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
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

std::string url_encode(std::string_view text) {
    return percent_encode_value(text);
}

}  // namespace brivol
