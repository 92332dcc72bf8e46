#include <curl/curl.h>

#include <memory>

#include "actions/engine.hpp"

namespace brivol {

std::optional<std::string> call_webhook(const HttpClient& http, std::string_view url,
                                        std::string_view body) {
    struct Closer {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
        void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    };
    std::unique_ptr<CURL, Closer> curl(curl_easy_init());
    const std::string address(url);
    std::unique_ptr<curl_slist, Closer> headers(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(http.settings().time_limit.count()));
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t n, void*) { return size * n; });
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OPERATION_TIMEDOUT)
        return "Le webhook n'a pas répondu à temps.";
    if (code != CURLE_OK)
        return "Le webhook est injoignable : error sending request for url (" + address +
               "): " + curl_easy_strerror(code);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return "Le webhook a répondu avec l'erreur " + std::to_string(status) + ".";
    return std::nullopt;
}

}  // namespace brivol
