#include "actions/engine.hpp"

namespace brivol {

asio::awaitable<Result<void>> call_webhook(HttpTransfers& transfers,
                                           std::shared_ptr<const HttpClient> http, std::string url,
                                           std::string body) {
    const std::string address = sendable_url(url);
    HttpRequest request;
    request.body = body;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    request.default_accept = false;
    // Written on the transfers' thread before this coroutine resumes.
    std::optional<long> status;
    HttpSink sink;
    // The status is all the step needs: the transfer stops there, the body stays unread.
    sink.head = [&status](const HttpHead& head) {
        status = head.status;
        return false;
    };
    auto sending = http->send_async(transfers, address, std::move(request), std::move(sink));
    std::string().swap(body);  // the request holds a copy: not kept twice while it waits
    const HttpResult<void> sent = co_await std::move(sending);  // g++ 12 rule 1
    if (status) {
        if (*status < 200 || *status > 299)
            co_return Error{"Le webhook a répondu avec l'erreur " + std::to_string(*status) + "."};
        co_return Result<void>{};
    }
    if (!sent && sent.error().failure == HttpFailure::timed_out)
        co_return Error{"Le webhook n'a pas répondu à temps."};
    const std::string why = sent ? "no reply" : sent.error().message;
    co_return Error{"Le webhook est injoignable : error sending request for url (" + address +
                    "): " + why};
}

}  // namespace brivol
