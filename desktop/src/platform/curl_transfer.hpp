#pragma once

// How one request's libcurl handle is set up and read back, the same for the blocking calls and
// for the transfer threads.

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "platform/c_handle.hpp"
#include "platform/http_request.hpp"

namespace brivol::detail {

using EasyHandle = CHandle<CURL, curl_easy_cleanup>;
using HeaderList = CHandle<curl_slist, curl_slist_free_all>;

// What libcurl's callbacks for one request work on: the sink, the request's limits and the
// reply's head as it arrives.
struct Transfer {
    Transfer() = default;
    Transfer(CURL* handle, const HttpSink* to, const HttpRequest* of)
        : curl(handle), sink(to), request(of) {}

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

HttpError http_error(std::string message, HttpFailure failure);

// Sets the transfer's handle up for one request; `headers` keeps the header lines it points to.
HttpResult<void> prepare(const HttpClientSettings& settings, const std::string& address,
                         Transfer& transfer, HeaderList& headers);

// The outcome of a request once libcurl is done with it.
HttpResult<void> conclude(CURLcode code, Transfer& transfer);

}  // namespace brivol::detail
