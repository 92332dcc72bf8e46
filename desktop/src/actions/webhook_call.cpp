#include "actions/engine.hpp"

namespace brivol {

std::optional<std::string> call_webhook(const HttpClient& http, std::string_view url,
                                        std::string_view body) {
    HttpRequest request;
    request.body = body;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
    std::optional<long> status;
    // The status is all the step needs: the transfer stops there, the body stays unread.
    const auto sent = http.send(url, request,
                                {[&status](const HttpHead& head) {
                                     status = head.status;
                                     return false;
                                 },
                                 {}});
    if (status) {
        if (*status < 200 || *status > 299)
            return "Le webhook a répondu avec l'erreur " + std::to_string(*status) + ".";
        return std::nullopt;
    }
    const std::string why = sent ? "no reply" : sent.error().message;
    if (!sent && timed_out(sent.error()))
        return "Le webhook n'a pas répondu à temps.";
    return "Le webhook est injoignable : error sending request for url (" + std::string(url) +
           "): " + why;
}

}  // namespace brivol
