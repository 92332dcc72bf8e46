#include "platform/http.hpp"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/c_handle.hpp"
#include "platform/curl_transfer.hpp"
#include "platform/memory.hpp"
#include "url.hpp"

namespace brivol {
namespace {

using detail::conclude;
using detail::EasyHandle;
using detail::HeaderList;
using detail::http_error;
using detail::prepare;
using detail::Transfer;

using MultiHandle = CHandle<CURLM, curl_multi_cleanup>;
struct FileDescriptor {
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What requests take turns by: the address up to its path, as written. Only a grouping: an
// address that libcurl refuses still fails there.
std::string_view origin_key(std::string_view url) {
    const auto scheme = url.find("://");
    const auto from = scheme == std::string_view::npos ? 0 : scheme + 3;
    return url.substr(0, url.find_first_of("/?#", from));
}

}  // namespace

// The multi handle, the requests handed over and not yet taken, and the thread.
struct HttpTransfers::State {
    using Clock = std::chrono::steady_clock;

    // One request with everything its handle points to. The handle is taken when the request
    // goes into the multi handle: a request that waits for its turn holds none.
    struct Job {
        std::shared_ptr<const HttpClientSettings> settings;
        std::string address;
        HttpRequest request;
        std::string body;
        HttpSink sink;
        Clock::time_point handed_over;
        HeaderList headers;  // outlives the handle's use
        EasyHandle curl;
        Transfer transfer;
        std::function<void(HttpResult<void>)> done;
        // Of `address`: the key of its turn, scheme, host and port as written.
        std::size_t origin_length = 0;
        std::string_view origin() const {
            return std::string_view(address).substr(0, origin_length);
        }

        static std::shared_ptr<Job> make(std::shared_ptr<const HttpClientSettings> settings,
                                         std::string url, HttpRequest request, HttpSink sink) {
            auto job = std::make_shared<Job>();
            job->settings = std::move(settings);
            job->origin_length = origin_key(url).size();
            job->address = std::move(url);
            job->request = std::move(request);
            if (job->request.body) {
                job->body = std::string(*job->request.body);
                job->request.body = job->body;
            }
            job->sink = std::move(sink);
            job->handed_over = Clock::now();
            return job;
        }
    };
    // Requests in flight or waiting for one origin.
    struct Origin {
        unsigned active = 0;
        std::deque<std::shared_ptr<Job>> waiting;
        bool in_turn = false;  // listed in `turns`, which it is only with a request waiting
    };
    using Origins = std::map<std::string, Origin, std::less<>>;

    State(unsigned idle, std::chrono::milliseconds idle_close)
        : max_idle(idle), idle_close(idle_close) {
        epoll_event woken{};
        woken.events = EPOLLIN;
        woken.data.fd = wake.fd;
        ::epoll_ctl(poller.fd, EPOLL_CTL_ADD, wake.fd, &woken);
        set_up_multi();
    }

    void set_up_multi() {
        curl_multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, &on_socket);
        curl_multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERFUNCTION, &on_timer);
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERDATA, this);
        keep_connections();
    }

    // libcurl closes the oldest idle connection when a transfer ends with more open than this:
    // as many as were in use at the busiest moment of the last `busiest_window`, and `max_idle`
    // more. A storm's connections serve it to its end: its pace wavers from one moment to the
    // next, and a connection closed in a dip would be opened again at the next rise. Once it
    // slows down, those it no longer needs close as its requests are answered.
    // `ended` of the transfers are done, not yet removed: their connections are back already.
    // The value counts at the end of a transfer, whose connection is idle by then.
    // Requests waiting for their turn take the idle connections next: kept for them too.
    void keep_connections(std::size_t ended = 0) {
        const std::size_t going = active.size() - ended + std::min(waiting, max_active);
        if (going >= busiest || now - busiest_at >= busiest_window) {
            busiest = going;
            busiest_at = now;
        }
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS,
                          static_cast<long>(max_idle + (busiest > 0 ? busiest - 1 : 0)));
    }

    // libcurl closes at most one idle connection as each comes back, by the limit set before the
    // call: when many transfers end in one call, more than that stay open. Counted here for the
    // end of a burst.
    static curl_socket_t open_socket(void* state, curlsocktype, curl_sockaddr* address) {
        const int fd =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0)
            return CURL_SOCKET_BAD;
        auto& self = *static_cast<State*>(state);
        ++self.open_sockets;
        self.watched[fd] = Watch{};
        return fd;
    }
    static int close_socket(void* state, curl_socket_t fd) {
        auto& self = *static_cast<State*>(state);
        --self.open_sockets;
        self.watched.erase(fd);  // closing it takes it out of the poller
        return ::close(fd);
    }

    // Once nothing has been asked for `idle_close`, the kept connections close and the spare
    // handles go: after a storm, neither the servers nor this process hold them any longer.
    // Where a burst left more open than the few kept, all of them close after a short calm
    // instead: soon after the storm, yet a lull inside it keeps its connections.
    std::chrono::milliseconds idle_after() const {
        return open_sockets > max_idle ? std::min(idle_close, surplus_close) : idle_close;
    }
    void close_idle() {
        multi.reset(curl_multi_init());
        deadline.reset();
        set_up_multi();
        spare.clear();
        idle_since.reset();
        release_thread_cache();  // the blocks of the storm's requests ended here
    }

    // Any thread.
    void add(std::shared_ptr<Job> job) {
        bool first = false;
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;  // the job, and the coroutine waiting for it, go with this frame
            first = incoming.empty();
            incoming.push_back(std::move(job));
            if (!thread.joinable())
                thread = std::thread([this] { run(); });
        }
        if (first)
            wake_up();
    }

    void wake_up() const {
        const std::uint64_t one = 1;
        (void)!::write(wake.fd, &one, sizeof one);
    }

    // What the poller holds of a socket opened here, and whether libcurl watches it.
    struct Watch {
        std::uint32_t polled = 0;
        bool wanted = false;
    };
    // libcurl tells which sockets to watch and when its next time limit falls; only the
    // sockets that are ready are handed back to it, so that a transfer costs the same however
    // many others wait.
    // A kept connection that libcurl stops watching stays in the poller for reading: the next
    // request on it watches the same, and a storm would otherwise take it out and put it back
    // for each. Should it turn readable meanwhile (the server closed it), it is taken out then.
    // Only the sockets opened here are known to close through here: others go at once.
    static int on_socket(CURL*, curl_socket_t socket, int what, void* self, void*) {
        auto& state = *static_cast<State*>(self);
        Watch* known = state.watch_of(socket);
        const std::uint32_t events =
            what == CURL_POLL_REMOVE
                ? 0u
                : ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
        if (known)
            known->wanted = events != 0;
        const bool kept_for_reading = known && events == 0 && known->polled == EPOLLIN;
        if (!known || (known->polled != events && !kept_for_reading))
            state.set_poll(socket, events, known);
        return 0;
    }
    Watch* watch_of(curl_socket_t socket) {
        const auto it = watched.find(socket);
        return it == watched.end() ? nullptr : &it->second;
    }
    // 0: out of the poller. `known`: the socket's record, if it has one.
    void set_poll(curl_socket_t socket, std::uint32_t events, Watch* known) {
        if (events == 0) {
            ::epoll_ctl(poller.fd, EPOLL_CTL_DEL, socket, nullptr);
        } else {
            epoll_event watch{};
            watch.events = events;
            watch.data.fd = socket;
            if (::epoll_ctl(poller.fd, EPOLL_CTL_MOD, socket, &watch) != 0 && errno == ENOENT)
                ::epoll_ctl(poller.fd, EPOLL_CTL_ADD, socket, &watch);
        }
        if (known)
            known->polled = events;
    }
    static int on_timer(CURLM*, long timeout_ms, void* self) {
        auto& state = *static_cast<State*>(self);
        if (timeout_ms < 0)
            state.deadline.reset();
        else
            state.deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        return 0;
    }

    void run() {
        pthread_setname_np(pthread_self(), "http");
        std::array<epoll_event, 64> ready;
        for (;;) {
            int wait = -1;
            const auto until = [&](Clock::time_point at) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
                const int ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
                wait = wait < 0 ? ms : std::min(wait, ms);
            };
            if (deadline)
                until(*deadline);
            if (idle_since)
                until(*idle_since + idle_after());
            const int n = ::epoll_wait(poller.fd, ready.data(), ready.size(), wait);
            now = Clock::now();
            bool woken = false;
            int running = 0;
            // Every finished transfer is read before any is removed: a removal walks the
            // messages still unread. Read after each action, so that the connections kept
            // count only the transfers still going.
            std::vector<std::pair<CURL*, CURLcode>> finished;
            const auto read_finished = [&] {
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                    if (message->msg == CURLMSG_DONE)
                        finished.emplace_back(message->easy_handle, message->data.result);
                keep_connections(finished.size());
            };
            for (int i = 0; i < n; ++i) {
                const int fd = ready[i].data.fd;
                if (fd == wake.fd) {
                    woken = true;
                    continue;
                }
                if (Watch* known = watch_of(fd); known && !known->wanted) {
                    set_poll(fd, 0, known);
                    continue;
                }
                const auto events = ready[i].events;
                const int flags = ((events & EPOLLIN) ? CURL_CSELECT_IN : 0) |
                                  ((events & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                                  ((events & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0);
                curl_multi_socket_action(multi.get(), fd, flags, &running);
                read_finished();
            }
            if (deadline && Clock::now() >= *deadline) {
                deadline.reset();  // libcurl sets the next one
                curl_multi_socket_action(multi.get(), CURL_SOCKET_TIMEOUT, 0, &running);
                read_finished();
            }
            if (woken) {
                std::uint64_t count = 0;
                (void)!::read(wake.fd, &count, sizeof count);
                std::vector<std::shared_ptr<Job>> arrived;
                {
                    std::lock_guard lock(mutex);
                    if (stopped)
                        break;
                    arrived.swap(incoming);
                }
                for (auto& job : arrived) {
                    auto origin = origins.find(job->origin());
                    if (origin == origins.end())
                        origin = origins.emplace(std::string(job->origin()), Origin{}).first;
                    origin->second.waiting.push_back(std::move(job));
                    ++waiting;
                    take_turn(origin);
                }
            }
            read_finished();
            for (const auto& [h, code] : finished) finish(h, code);
            admit();
            if (!active.empty() || !turns.empty())
                idle_since.reset();
            else if (!idle_since)
                idle_since = Clock::now();
            else if (Clock::now() >= *idle_since + idle_after())
                close_idle();
        }
        for (const auto& entry : active) curl_multi_remove_handle(multi.get(), entry.first);
        // The requests go now, in flight or waiting: their coroutines are destroyed unresumed.
        active.clear();
        turns.clear();
        origins.clear();
        spare.clear();
    }

    // Moves waiting requests into the multi handle, oldest first per origin and origins in
    // turn, while the limits allow.
    void admit() {
        while (active.size() < max_active && !turns.empty()) {
            const auto origin = turns.front();
            turns.pop_front();
            origin->second.in_turn = false;
            auto job = std::move(origin->second.waiting.front());
            origin->second.waiting.pop_front();
            --waiting;
            start(std::move(job), origin->second);
            take_turn(origin);
            forget_if_idle(origin);
        }
    }

    // Lists the origin for a turn when it has a request waiting and room for it.
    void take_turn(Origins::iterator origin) {
        auto& o = origin->second;
        if (!o.in_turn && !o.waiting.empty() && o.active < max_per_origin) {
            o.in_turn = true;
            turns.push_back(origin);
        }
    }
    void forget_if_idle(Origins::iterator origin) {
        if (origin->second.active == 0 && origin->second.waiting.empty() && !origin->second.in_turn)
            origins.erase(origin);
    }

    void start(std::shared_ptr<Job> job, Origin& origin) {
        // The time limit counts from the call: the wait for a turn is part of it.
        auto limit = job->request.time_limit.value_or(job->settings->time_limit);
        if (limit.count() > 0) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                Clock::now() - job->handed_over);
            if (waited >= limit)
                return job->done(http_error(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT),
                                            HttpFailure::timed_out));
            job->request.time_limit = limit - waited;
        }
        job->curl = take_handle();
        if (!job->curl)
            return job->done(http_error("curl_easy_init failed", HttpFailure::transport));
        job->transfer = Transfer(job->curl.get(), &job->sink, &job->request);
        if (auto ready = prepare(*job->settings, job->address, job->transfer, job->headers); !ready)
            return job->done(std::move(ready));
        CURL* h = job->curl.get();
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &close_socket);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
        if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
            return job->done(http_error("curl_multi_add_handle failed", HttpFailure::transport));
        ++origin.active;
        active.emplace(h, std::move(job));
        keep_connections();
    }

    void finish(CURL* h, CURLcode code) {
        curl_multi_remove_handle(multi.get(), h);
        const auto it = active.find(h);
        if (it == active.end())
            return;
        auto job = std::move(it->second);
        active.erase(it);
        keep_connections();
        auto result = conclude(code, job->transfer);
        give_back(std::move(job->curl));
        job->done(std::move(result));
        if (const auto origin = origins.find(job->origin()); origin != origins.end()) {
            --origin->second.active;
            take_turn(origin);
            forget_if_idle(origin);
        }
    }

    EasyHandle take_handle() {
        if (spare.empty())
            return EasyHandle(curl_easy_init());
        auto h = std::move(spare.back());
        spare.pop_back();
        return h;
    }
    void give_back(EasyHandle h) {
        if (spare.size() >= max_active)
            return;
        curl_easy_reset(h.get());
        spare.push_back(std::move(h));
    }

    // Transfers in the multi handle at once, and per origin: libcurl's work per transfer grows
    // with the transfers it holds. A server that never answers holds only its origin's turns.
    static constexpr std::size_t max_active = 256;
    static constexpr unsigned max_per_origin = 64;
    const unsigned max_idle;  // connections kept open for the next requests
    const std::chrono::milliseconds idle_close;
    static constexpr std::chrono::milliseconds surplus_close{250};
    static constexpr std::chrono::seconds busiest_window{1};

    // Before the multi handle, which may still tell about its sockets as it goes.
    std::size_t open_sockets = 0;
    std::unordered_map<curl_socket_t, Watch> watched;
    FileDescriptor poller{::epoll_create1(EPOLL_CLOEXEC)};
    FileDescriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // new requests, stop()
    MultiHandle multi{curl_multi_init()};
    std::mutex mutex;
    std::vector<std::shared_ptr<Job>> incoming;
    bool stopped = false;
    std::thread thread;
    // The thread's own.
    std::optional<Clock::time_point> deadline;    // libcurl's next time limit
    std::optional<Clock::time_point> idle_since;  // with nothing in flight or waiting
    Clock::time_point now;                        // as the loop last woke
    std::size_t busiest = 0;                      // requests going at once, lately
    Clock::time_point busiest_at;
    std::map<CURL*, std::shared_ptr<Job>> active;
    Origins origins;
    std::deque<Origins::iterator> turns;  // origins with a request waiting, in turn
    std::size_t waiting = 0;              // requests in the origins' queues
    std::vector<EasyHandle> spare;
};

HttpTransfers::HttpTransfers(unsigned threads, std::chrono::milliseconds idle_close) {
    global_init();
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u);
    // The threads take the requests in turn: the idle connections are shared out among them.
    for (unsigned i = 0; i < threads; ++i) {
        const unsigned share =
            max_idle_connections / threads + (i < max_idle_connections % threads ? 1 : 0);
        states_.push_back(std::make_shared<State>(std::max(1u, share), idle_close));
    }
}

HttpTransfers::~HttpTransfers() {
    stop();
}

std::shared_ptr<HttpTransfers::State> HttpTransfers::next() {
    return states_[turn_.fetch_add(1, std::memory_order_relaxed) % states_.size()];
}

void HttpTransfers::stop() {
    for (const auto& state : states_) {
        std::thread thread;
        std::vector<std::shared_ptr<State::Job>> waiting;
        {
            std::lock_guard lock(state->mutex);
            state->stopped = true;
            thread = std::move(state->thread);
            waiting.swap(state->incoming);
        }
        state->wake_up();
        if (thread.joinable())
            thread.join();
    }
}

HttpClient::HttpClient(HttpClientSettings settings)
    : settings_(std::make_shared<const HttpClientSettings>(std::move(settings))) {
    global_init();
}

HttpResult<void> HttpClient::send(std::string_view url, const HttpRequest& request,
                                  const HttpSink& sink) const {
    HeaderList headers;
    EasyHandle curl(curl_easy_init());
    if (!curl)
        return http_error("curl_easy_init failed", HttpFailure::transport);
    const std::string address(url);
    Transfer transfer(curl.get(), &sink, &request);
    if (auto ready = prepare(*settings_, address, transfer, headers); !ready)
        return ready;
    return conclude(curl_easy_perform(curl.get()), transfer);
}

asio::awaitable<HttpResult<void>> HttpClient::send_async(HttpTransfers& transfers, std::string url,
                                                         HttpRequest request, HttpSink sink) const {
    auto job = HttpTransfers::State::Job::make(settings_, std::move(url), std::move(request),
                                               std::move(sink));
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpResult<void>)>(
        [state = transfers.next(), job = std::move(job)](auto handler) mutable {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            job->done = [shared](HttpResult<void> result) {
                auto ex = asio::get_associated_executor(*shared);
                asio::post(ex, [shared, result = std::move(result)]() mutable {
                    std::move (*shared)(std::move(result));
                });
            };
            state->add(std::move(job));
        },
        asio::use_awaitable);
}

void HttpClient::hand_over(HttpTransfers& transfers, std::string url, HttpRequest request,
                           HttpSink sink, std::function<void(HttpResult<void>)> done) const {
    auto job = HttpTransfers::State::Job::make(settings_, std::move(url), std::move(request),
                                               std::move(sink));
    job->done = std::move(done);
    transfers.next()->add(std::move(job));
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

std::string url_encode(std::string_view text) {
    return percent_encode_value(text);
}

}  // namespace brivol
