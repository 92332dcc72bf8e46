/*
 * Sends HTTP requests through libcurl, either blocking in HttpClient::send or as a coroutine in
 * send_async. Both paths fill a Transfer, let prepare() set the easy handle up, and turn libcurl's
 * result into the answer with conclude(); in between, the callbacks read the same Transfer and
 * feed the caller's sink. The asynchronous path hands its job to HttpTransfers, whose single
 * background thread drives the handles through one multi handle and posts the outcome back to the
 * waiting coroutine's executor. What a handle points to must stay alive, at the same address,
 * until its transfer has ended.
 */
#include "http.hpp"

#include <curl/curl.h>
#include <pthread.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "text.hpp"
#include "url.hpp"

namespace brivol {
namespace {

namespace asio = boost::asio;

struct CurlCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiCloser {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The HttpClient and HttpTransfers constructors both come here, possibly from several threads, so
// call_once makes the global set-up run a single time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Drops the line ending that libcurl leaves on header lines: " text/html\r\n" becomes "text/html",
// and the bare "\r\n" that closes a header block becomes empty.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The state one request shares between libcurl's callbacks and conclude(). Its address is given to
// libcurl, so it must not move once prepare() has run; it owns neither the handle, the sink nor
// the request.
struct Transfer {
    Transfer() = default;
    Transfer(CURL* handle, const HttpSink* to, const HttpRequest* of)
        : curl(handle), sink(to), request(of) {}

    CURL* curl = nullptr;
    const HttpSink* sink = nullptr;
    const HttpRequest* request = nullptr;
    std::uint64_t received = 0;
    // Tells a body over the limit from a cancelled one, since both stop the transfer with the same
    // libcurl code.
    bool too_large = false;
    // The header block being read; each redirect's reply starts a new one.
    HttpHead head;
    bool head_complete = false;
    bool head_sent = false;

    // The flag is set before the sink runs, so a sink that refuses or throws is not called again
    // by conclude(). A sink without a head function accepts every reply.
    bool send_head() {
        head_sent = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        return !sink->head || sink->head(head);
    }
};

// libcurl calls this once per complete header line. A status line such as "HTTP/1.1 200 OK" throws
// away the headers gathered so far, so only the last reply's remain. No exception may cross
// libcurl's C code: returning 0 instead of the line's length makes it abort the transfer.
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
        // Counted before the sink sees the piece: with max_body at 100 and 90 bytes received, a
        // piece of 20 makes 110 and is refused whole, so the sink has had 90 bytes.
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

// libcurl passes the total first, the request's function takes it second. There is no test for an
// empty function because prepare() installs this callback only when one is set.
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

HttpError http_error(std::string message, HttpFailure failure) {
    HttpError error;
    error.message = std::move(message);
    error.failure = failure;
    return error;
}

// The two codes grouped as cancelled are those libcurl gives when a callback stops the transfer,
// so an exception caught in a callback is reported as a cancellation too.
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

// Sets the transfer's handle up for one request; `headers` keeps the header lines it points to.
HttpResult<void> prepare(const HttpClientSettings& settings, const std::string& address,
                         Transfer& transfer, std::unique_ptr<curl_slist, ListCloser>& headers) {
    CURL* h = transfer.curl;
    const HttpRequest& request = *transfer.request;
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_protocols.c_str());
    // Authorization and Cookie headers never follow a redirect to another origin (libcurl's
    // default, kept on purpose).
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (!settings.user_agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent.c_str());
    // A request's own limit wins even when it is zero: with 30000 ms in the settings and 0 in the
    // request, no timeout is set at all.
    const auto limit = request.time_limit.value_or(settings.time_limit);
    if (limit.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));

    // On failure the old list is still owned by `headers`. On success ownership must be released
    // before the reset, or the reset would free the very list that `grown` heads.
    const auto add = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return false;
        (void)headers.release();  // `grown` is the same list, one line longer
        headers.reset(grown);
        return true;
    };
    const auto listed = [&request](std::string_view name) {
        return std::ranges::any_of(request.headers, [name](const HttpHeader& header) {
            return equals_ignoring_ascii_case(header.name, name);
        });
    };
    const HttpError no_memory = http_error("out of memory", HttpFailure::transport);
    for (const auto& header : request.headers)
        if (!add(header.name + ": " + header.value))
            return no_memory;
    // A name with a colon and no value tells libcurl to leave out a header it would add by itself.
    if (!request.default_accept && !listed("Accept") && !add("Accept:"))
        return no_memory;
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        // The bytes go as they are: no content type but the caller's, no wait for "100 Continue".
        if ((!listed("Content-Type") && !add("Content-Type:")) || !add("Expect:"))
            return no_memory;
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
    return {};
}

// The outcome of a request once libcurl is done with it.
HttpResult<void> conclude(CURLcode code, Transfer& transfer) {
    // Must come before the other tests: the code here is a write error, which failure_of() would
    // call a cancellation.
    if (transfer.too_large)
        return http_error(
            "the reply is larger than " + std::to_string(transfer.request->max_body) + " bytes",
            HttpFailure::too_large);
    if (!transfer.head_sent) {
        // An empty body, or a body that broke off before its first byte: the reply still came.
        long status = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
        // A failed transfer still counts as answered when its last header block was complete and
        // is not a redirect. A 500 whose connection drops before the body reaches the sink, then
        // the error is returned; a 302 whose target cannot be reached does not, because it is not
        // the final reply. A 304 that ends normally passes through CURLE_OK.
        const bool replied = code == CURLE_OK || (transfer.head_complete && status != 0 &&
                                                  (status < 300 || status >= 400));
        if (replied && !transfer.send_head() && code == CURLE_OK)
            return http_error("the request was cancelled", HttpFailure::cancelled);
    }
    if (code != CURLE_OK)
        return http_error(curl_easy_strerror(code), failure_of(code));
    return {};
}

}  // namespace

// The multi handle, the requests handed over and not yet taken, and the thread.
struct HttpTransfers::State {
    // One request in flight with everything its handle points to.
    struct Job {
        // Members are destroyed in reverse order, so the handle goes before the header list, sink,
        // body and request it refers to. Keep `curl` declared after them.
        std::string address;
        HttpRequest request;
        std::string body;
        HttpSink sink;
        std::unique_ptr<curl_slist, ListCloser> headers;  // outlives the handle
        std::unique_ptr<CURL, CurlCloser> curl;
        Transfer transfer;
        std::function<void(HttpResult<void>)> done;
    };

    State() : multi(curl_multi_init()) {}

    // Any thread.
    void add(std::shared_ptr<Job> job) {
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;  // the job, and the coroutine waiting for it, go with this frame
            incoming.push_back(std::move(job));
            if (!thread.joinable())
                thread = std::thread([this] { run(); });
        }
        // Wakes the thread if it is polling; if it is not, libcurl makes its next poll return at
        // once, so a request added just before the poll does not wait out the 1000 ms.
        curl_multi_wakeup(multi.get());
    }

    // The thread's loop: take the new jobs, let libcurl advance, finish what is done, then sleep.
    // The mutex is held only to test `stopped` and take the jobs, so add() never waits for network
    // work.
    void run() {
        pthread_setname_np(pthread_self(), "http");
        std::map<CURL*, std::shared_ptr<Job>> active;
        for (;;) {
            std::vector<std::shared_ptr<Job>> arrived;
            {
                std::lock_guard lock(mutex);
                if (stopped)
                    break;
                arrived.swap(incoming);
            }
            for (auto& job : arrived) {
                CURL* h = job->curl.get();
                if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
                    job->done(http_error("curl_multi_add_handle failed", HttpFailure::transport));
                    continue;
                }
                active.emplace(h, std::move(job));
            }
            int running = 0;
            curl_multi_perform(multi.get(), &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                // Both values are copied first because removing the handle invalidates the
                // message.
                CURL* h = message->easy_handle;
                const CURLcode code = message->data.result;
                curl_multi_remove_handle(multi.get(), h);
                const auto it = active.find(h);
                if (it == active.end())
                    continue;
                // Taken out of the map but kept alive to the end of this pass: conclude() still
                // queries the job's handle.
                auto job = std::move(it->second);
                active.erase(it);
                job->done(conclude(code, job->transfer));
            }
            // Returns early for a new request, stop(), or a time limit libcurl keeps.
            curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
        // Handles must leave the multi handle before they are freed. Jobs still active at this
        // point are dropped without their `done` being called.
        for (const auto& entry : active) curl_multi_remove_handle(multi.get(), entry.first);
    }

    std::unique_ptr<CURLM, MultiCloser> multi;
    // Guards `incoming`, `stopped` and `thread`. Other threads use `multi` only to wake it.
    std::mutex mutex;
    std::vector<std::shared_ptr<Job>> incoming;
    bool stopped = false;
    std::thread thread;
};

// libcurl's global set-up has to precede the multi handle that State creates.
HttpTransfers::HttpTransfers() {
    global_init();
    state_ = std::make_shared<State>();
}

HttpTransfers::~HttpTransfers() {
    stop();
}

// Can be called again: the second call finds no thread to join. The lock is released before the
// join, since run() needs it to see `stopped`. Jobs never started are swapped out and destroyed on
// return, outside the lock, because destroying one also destroys its waiting handler.
void HttpTransfers::stop() {
    std::thread thread;
    std::vector<std::shared_ptr<State::Job>> waiting;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        thread = std::move(state_->thread);
        waiting.swap(state_->incoming);
    }
    curl_multi_wakeup(state_->multi.get());
    if (thread.joinable())
        thread.join();
}

std::optional<std::string> HttpHead::header(std::string_view name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (equals_ignoring_ascii_case(it->first, name))
            return it->second;
    return std::nullopt;
}

// The whole value must be a decimal number that fits 64 bits: "1024" gives 1024, while "12, 12",
// "-5" or an overflowing number gives nothing.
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

HttpResult<void> HttpClient::send(std::string_view url, const HttpRequest& request,
                                  const HttpSink& sink) const {
    // Declared before the handle so that it is freed after it. Since the call blocks, the caller's
    // request and sink can be pointed to without copies.
    std::unique_ptr<curl_slist, ListCloser> headers;
    std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
    if (!curl)
        return http_error("curl_easy_init failed", HttpFailure::transport);
    const std::string address(url);
    Transfer transfer(curl.get(), &sink, &request);
    if (auto ready = prepare(settings_, address, transfer, headers); !ready)
        return ready;
    return conclude(curl_easy_perform(curl.get()), transfer);
}

asio::awaitable<HttpResult<void>> HttpClient::send_async(HttpTransfers& transfers, std::string url,
                                                         HttpRequest request, HttpSink sink) const {
    auto job = std::make_shared<HttpTransfers::State::Job>();
    job->address = std::move(url);
    job->request = std::move(request);
    // The request only views its body, so the job takes a copy of the bytes and points the view at
    // it; the caller's buffer need not outlive the call.
    if (job->request.body) {
        job->body = std::string(*job->request.body);
        job->request.body = job->body;
    }
    job->sink = std::move(sink);
    job->curl.reset(curl_easy_init());
    // Filled inside the job, at its final heap address, before prepare() gives that address to
    // libcurl.
    job->transfer = Transfer(job->curl.get(), &job->sink, &job->request);
    HttpResult<void> ready = job->curl
                                 ? prepare(settings_, job->address, job->transfer, job->headers)
                                 : http_error("curl_easy_init failed", HttpFailure::transport);
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpResult<void>)>(
        [state = transfers.state_, job = std::move(job), ready](auto handler) mutable {
            // The handler can only be moved, while std::function needs something copyable, hence
            // the shared pointer. Posting to the handler's executor keeps the coroutine from
            // resuming on the HTTP thread.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto finish = [shared](HttpResult<void> result) {
                auto ex = asio::get_associated_executor(*shared);
                asio::post(ex, [shared, result = std::move(result)]() mutable {
                    std::move (*shared)(std::move(result));
                });
            };
            // A failed set-up is reported the same way, through a post, and never reaches the
            // thread.
            if (!ready)
                return finish(std::move(ready));
            job->done = std::move(finish);
            state->add(std::move(job));
        },
        asio::use_awaitable);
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
    // On success the head has always been delivered, even for an empty body, so `status` is set.
    if (auto sent = send(url, request, streamed); !sent)
        return sent.error();
    return status;
}

// A transfer that fails midway answers the error alone; the part of the body already gathered is
// dropped.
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
