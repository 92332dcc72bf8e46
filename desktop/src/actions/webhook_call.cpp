#include "actions/engine.hpp"

namespace brivol {

namespace {

// What the call keeps while its request waits for its turn: in a storm, many wait long.
asio::awaitable<Result<void>> webhook_reply(asio::awaitable<HttpResult<void>> sending,
                                            std::unique_ptr<std::optional<long>> status,
                                            std::string address) {
    const HttpResult<void> sent = co_await std::move(sending);  // g++ 12 rule 1
    if (*status) {
        if (**status < 200 || **status > 299)
            co_return Error{"Le webhook a répondu avec l'erreur " + std::to_string(**status) + "."};
        co_return Result<void>{};
    }
    if (!sent && sent.error().failure == HttpFailure::timed_out)
        co_return Error{"Le webhook n'a pas répondu à temps."};
    const std::string why = sent ? "no reply" : sent.error().message;
    co_return Error{"Le webhook est injoignable : error sending request for url (" + address +
                    "): " + why};
}

}  // namespace

// Not a coroutine: the request is built and handed over at once, none of it kept twice.
asio::awaitable<Result<void>> call_webhook(HttpTransfers& transfers,
                                           std::shared_ptr<const HttpClient> http, std::string url,
                                           std::string body) {
    std::string address = sendable_url(url);
    HttpRequest request;
    request.body = body;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    request.default_accept = false;
    // Written on the transfers' thread before the reply's coroutine resumes.
    auto status = std::make_unique<std::optional<long>>();
    HttpSink sink;
    // The status is all the step needs: the transfer stops there, the body stays unread.
    sink.head = [status = status.get()](const HttpHead& head) {
        *status = head.status;
        return false;
    };
    auto sending = http->send_async(transfers, address, std::move(request), std::move(sink));
    return webhook_reply(std::move(sending), std::move(status), std::move(address));
}

}  // namespace brivol
