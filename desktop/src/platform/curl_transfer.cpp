/*
 * Holds the steps of one libcurl request that do not depend on how the handle is run. The caller
 * fills a Transfer, calls prepare(), performs the handle and passes libcurl's code to conclude().
 * Meanwhile the callbacks collect headers in the Transfer and pass the body to the sink, leaving
 * flags there that conclude() needs to explain why a transfer stopped.
 */
#include "platform/curl_transfer.hpp"

#include <algorithm>
#include <string_view>

#include "text.hpp"

namespace brivol::detail {
namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    try {
        if (line.starts_with("HTTP/")) {
            t.head = HttpHead{};
            // Cleared with the headers: a redirect's finished block must not make the next reply
            // look complete if that one breaks off.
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
        // The head waits for the first piece of the body, when the headers are known to be those
        // of the final reply.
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

// A nonzero answer makes libcurl abort, so the request's true, meaning go on, becomes 0.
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

HttpFailure failure_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::timed_out;
        case CURLE_WRITE_ERROR:
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpFailure::cancelled;
        default:
            return HttpFailure::transport;
    }
}

}  // namespace

HttpError http_error(std::string message, HttpFailure failure) {
    HttpError error;
    error.message = std::move(message);
    error.failure = failure;
    return error;
}

// The address and user agent are copied by libcurl, but the header list, the body and the Transfer
// are only pointed to: they must outlive the transfer. After an error the handle is only partly
// set up and must not be performed.
HttpResult<void> prepare(const HttpClientSettings& settings, const std::string& address,
                         Transfer& transfer, HeaderList& headers) {
    CURL* h = transfer.curl;
    const HttpRequest& request = *transfer.request;
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // An eleventh redirect ends the transfer with an error, which failure_of() reports as a
    // transport failure.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_protocols.c_str());
    // Authorization and Cookie headers never follow a redirect to another origin (libcurl's
    // default, kept on purpose).
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (!settings.user_agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent.c_str());
    const auto limit = request.time_limit.value_or(settings.time_limit);
    if (limit.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));

    const auto add = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return false;
        (void)headers.release();  // `grown` is the same list, one line longer
        headers.reset(grown);
        return true;
    };
    // Ignores letter case, so a caller's "content-type" also stops the blank "Content-Type:" line
    // from being added.
    const auto listed = [&request](std::string_view name) {
        return std::ranges::any_of(request.headers, [name](const HttpHeader& header) {
            return equals_ignoring_ascii_case(header.name, name);
        });
    };
    const HttpError no_memory = http_error("out of memory", HttpFailure::transport);
    for (const auto& header : request.headers)
        if (!add(header.name + ": " + header.value))
            return no_memory;
    if (!request.default_accept && !listed("Accept") && !add("Accept:"))
        return no_memory;
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The explicit size lets the body hold zero bytes and spares it a terminating one, which a
        // string_view does not promise.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        // The bytes go as they are: no content type but the caller's, no wait for "100 Continue".
        if ((!listed("Content-Type") && !add("Content-Type:")) || !add("Expect:"))
            return no_memory;
    }
    // Set last, once the list is complete, because libcurl is given its first node.
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // libcurl leaves progress calls off by default, so they are switched on only for a request
    // that wants them.
    if (request.progress) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    }
    return {};
}

// Call it once, after the transfer has ended and while the handle still exists, since the status
// is read from it. It may itself call the sink's head function.
HttpResult<void> conclude(CURLcode code, Transfer& transfer) {
    if (transfer.too_large)
        return http_error(
            "the reply is larger than " + std::to_string(transfer.request->max_body) + " bytes",
            HttpFailure::too_large);
    if (!transfer.head_sent) {
        // An empty body, or a body that broke off before its first byte: the reply still came.
        long status = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
        const bool replied = code == CURLE_OK || (transfer.head_complete && status != 0 &&
                                                  (status < 300 || status >= 400));
        // A refusal by the sink counts as a cancellation only if the transfer succeeded; otherwise
        // libcurl's error below is the one returned.
        if (replied && !transfer.send_head() && code == CURLE_OK)
            return http_error("the request was cancelled", HttpFailure::cancelled);
    }
    if (code != CURLE_OK)
        return http_error(curl_easy_strerror(code), failure_of(code));
    return {};
}

}  // namespace brivol::detail
