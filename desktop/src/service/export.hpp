#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "json/declare.hpp"
#include "platform/http.hpp"
#include "shell/command.hpp"

namespace brivol {

// The largest picture fetch_image hands to the page (3 MiB).
inline constexpr std::uint64_t max_image_size = 3'145'728;

// The shared record "exports": the export HTTP client, for fetch_image.
struct ExportsClient {
    static constexpr std::string_view record_key = "exports";  // its key in commands' errors
    std::shared_ptr<const HttpClient> http;
};

// The export HTTP client: no user agent of its own, 15 seconds per request.
HttpClientSettings exports_client_settings();

// Arguments of fetch_image.
struct FetchImageArgs {
    std::string url;
};
BRIVOL_RECORD(FetchImageArgs, Strict, url)

// The suggested name of export_file: the "x-file-name" header when every byte is a tab or
// visible ASCII (or a space), else "brivol.png".
std::string export_file_name(const RawBody& body);

// Downloads a picture as a data URL, whatever the address's scheme; redirects lead to https
// only. Blocks: blocking pool only. Errors are the French sentences the interface shows, but
// for a body that broke off, which keeps the HTTP client's own text.
Result<std::string> download_image(const HttpClient& client, std::string_view url);

// Saves the call's raw body where the user chooses; false when the dialog was cancelled.
asio::awaitable<Result<bool>> export_file(Invocation invocation);
// An "https://" picture as a data URL, through the record "exports".
asio::awaitable<Result<std::string>> fetch_image(Invocation invocation,
                                                 std::shared_ptr<ExportsClient> exports,
                                                 FetchImageArgs args);

}  // namespace brivol
