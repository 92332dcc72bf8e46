#include "actions/engine.hpp"

namespace brivol {

namespace {

constexpr std::uint64_t webhook_body_read = 64 * 1024;

// What the step reports of a request that ended: the status of the reply's head, if one came.
Result<void> webhook_outcome(const HttpResult<void>& sent, const std::optional<long>& status,
                             const std::string& address) {
    if (status) {
        if (*status < 200 || *status > 299)
            return Error{"Le webhook a répondu avec l'erreur " + std::to_string(*status) + "."};
        return Result<void>{};
    }
    if (!sent && sent.error().failure == HttpFailure::timed_out)
        return Error{"Le webhook n'a pas répondu à temps."};
    const std::string why = sent ? "no reply" : sent.error().message;
    return Error{"Le webhook est injoignable : error sending request for url (" + address +
                 "): " + why};
}

// The request of a webhook with `body`, which must outlive the hand-over (it is copied there).
struct WebhookRequest {
    HttpRequest request;
    HttpSink sink;
    // Written on the transfers' thread before the outcome is read; shared, as a hand-over's
    // callback must be copyable.
    std::shared_ptr<std::optional<long>> status = std::make_shared<std::optional<long>>();
};

WebhookRequest webhook_request(const std::string& body) {
    WebhookRequest made;
    made.request.body = body;
    made.request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    made.request.default_accept = false;
    // The status is all the step needs: the transfer stops there, the body stays unread. Unless
    // it announces a few words: those are read, unkept, as a transfer stopped before its end
    // closes the connection, and a storm would open one per event.
    made.sink.head = [status = made.status.get()](const HttpHead& head) {
        *status = head.status;
        const auto length = head.content_length();
        return length && *length <= webhook_body_read;
    };
    return made;
}

// What the call keeps while its request waits for its turn: in a storm, many wait long.
asio::awaitable<Result<void>> webhook_reply(asio::awaitable<HttpResult<void>> sending,
                                            std::shared_ptr<std::optional<long>> status,
                                            std::string address) {
    const HttpResult<void> sent = co_await std::move(sending);  // g++ 12 rule 1
    co_return webhook_outcome(sent, *status, address);
}

}  // namespace

// Not a coroutine: the request is built and handed over at once, none of it kept twice.
asio::awaitable<Result<void>> call_webhook(HttpTransfers& transfers,
                                           std::shared_ptr<const HttpClient> http, std::string url,
                                           std::string body) {
    std::string address = sendable_url(url);
    auto made = webhook_request(body);
    auto sending =
        http->send_async(transfers, address, std::move(made.request), std::move(made.sink));
    return webhook_reply(std::move(sending), std::move(made.status), std::move(address));
}

void send_webhook(HttpTransfers& transfers, const HttpClient& http, std::string url,
                  std::string body, std::function<void(Result<void>)> done) {
    std::string address = sendable_url(url);
    auto made = webhook_request(body);
    // Made first, so that the request can take the address rather than a copy of it.
    auto finish = [status = std::move(made.status), address, done = std::move(done)](
                      HttpResult<void> sent) { done(webhook_outcome(sent, *status, address)); };
    http.hand_over(transfers, std::move(address), std::move(made.request), std::move(made.sink),
                   std::move(finish));
}

}  // namespace brivol
