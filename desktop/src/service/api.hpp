#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.hpp"
#include "result.hpp"
#include "shell/call.hpp"
#include "shell/command.hpp"
#include "shell/host.hpp"

namespace brivol {

struct ServerBridge;

inline constexpr std::string_view service_unreachable_text =
    "Le serveur Brivol est injoignable. L'application réessaie toute seule, patiente un instant.";
// The error of a command that expects a raw byte body and got named arguments.
inline constexpr std::string_view missing_file_data_text = "Données du fichier manquantes.";
// The largest upload the service takes (12 MiB).
inline constexpr std::uint64_t max_asset_upload = 12'582'912;
inline constexpr std::string_view asset_too_large_text =
    "Ce fichier est trop lourd (12 Mo au plus).";
// The body limit of asset_upload's row: a longer body is refused before the page's copy is read.
inline constexpr BodyLimit asset_upload_body{max_asset_upload, asset_too_large_text};

// The service's HTTP base from its WebSocket endpoint: "wss://" made "https://" and "ws://"
// made "http://" (exact, case-sensitive), then the host and port that parse_service_address
// reads and the path with its trailing "/" and one final "/ws" gone (a fragment dropped). A ws
// or wss text that does not parse keeps only the scheme; any other text only loses its tail.
std::string service_http_base(std::string_view endpoint);

// The address of the service's HTTP `path` ("/account/export"): the base of `endpoint` and the
// path; absent unless the connection would dial `endpoint`, so that a request reaches only the
// host that the check judged.
std::optional<std::string> service_request_url(std::string_view endpoint, std::string_view path);

// The save step of every command that writes a file the user chooses: a native save dialog
// with one filter of one extension. Blocks until the user answers: worker or blocking pool
// only. Nothing when cancelled.
Result<std::optional<std::filesystem::path>> choose_save_path(WindowHost& host,
                                                              std::string_view title,
                                                              std::string_view file_name,
                                                              std::string_view filter_name,
                                                              std::string_view extension);

// What the service's HTTP requests need: the endpoint (absent when `is_allowed_service_url`
// refused it), the channel secret (sent as the bearer token) and the service HTTP client.
struct ServiceHttpAccess {
    std::optional<std::string> endpoint;
    std::string secret;
    const HttpClient& http;
};

// The bodies of account_export, account_files_export and asset_upload. Each blocks (HTTP and
// dialog): blocking pool only. Errors are the French sentences the interface shows.
Result<bool> export_account(const ServiceHttpAccess& access, WindowHost& host);
Result<bool> export_account_files(const ServiceHttpAccess& access, WindowHost& host);
Result<std::string> upload_asset(const ServiceHttpAccess& access, const RawBody* body);

// The commands over the record "bridge"; the endpoint is read anew at each call.
asio::awaitable<Result<bool>> account_export(Invocation invocation,
                                             std::shared_ptr<ServerBridge> service);
asio::awaitable<Result<bool>> account_files_export(Invocation invocation,
                                                   std::shared_ptr<ServerBridge> service);
asio::awaitable<Result<std::string>> asset_upload(Invocation invocation,
                                                  std::shared_ptr<ServerBridge> service);

}  // namespace brivol
