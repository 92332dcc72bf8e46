/*
 * Exports account data and uploads assets over HTTP, at a base address derived from the service's
 * WebSocket endpoint. Each command coroutine hands a blocking body to the slow pool, where
 * access_of gathers endpoint, secret and client before the body runs. The body builds its URL,
 * sends one request and records the outcome in locals through the head and chunk callbacks; the
 * order of the tests after send decides which error the caller gets. The endpoint is checked in
 * access_of and again in service_request_url, and a refusal by either is reported like a service
 * that did not answer.
 */
#include "service/api.hpp"

#include <chrono>

#include "async/pool.hpp"
#include "json/json.hpp"
#include "platform/files.hpp"
#include "service/address.hpp"
#include "service/server_bridge.hpp"
#include "text.hpp"

namespace brivol {
namespace {

using namespace std::chrono_literals;

// Also the limit for asset uploads; the archive of files gets its own thirty minutes.
constexpr auto export_time_limit = 120s;
constexpr auto files_time_limit = 1800s;

bool success(long status) {
    return status >= 200 && status <= 299;
}

Error unreachable() {
    return Error{std::string(service_unreachable_text)};
}

// What one call needs: the endpoint read anew, the secret and client of the service handle.
ServiceHttpAccess access_of(const ServerBridge& service) {
    std::string endpoint = service_url();
    // A refused address becomes an absent endpoint, not an error. request_url then yields nothing
    // and the bodies return before send, so the secret never leaves for a host that failed the
    // check.
    if (!is_allowed_service_url(endpoint))
        return {std::nullopt, service.secret, *service.http};
    return {std::move(endpoint), service.secret, *service.http};
}

// Runs `body` (a blocking export) on the slow pool with the record "bridge".
// g++ 12 rule 2
template <class Body>
auto with_service(Invocation& invocation, std::shared_ptr<ServerBridge> service, Body body) {
    // The job captures the shell as a bare pointer, so the shell must outlive it. The bridge is
    // held by shared_ptr for the whole job, because the access passed to body refers to the
    // bridge's HTTP client instead of owning one.
    Shell* shell = &invocation.shell();
    return on_slow_pool(shell->runtime(), job_stopped_text,
                        [shell, service = std::move(service), body = std::move(body)] {
                            return body(access_of(*service), *shell);
                        });
}

HttpRequest service_request(const ServiceHttpAccess& access, std::chrono::seconds limit) {
    HttpRequest request;
    request.time_limit = limit;
    // Lifts the reply size limit, as an export can be of any length; the time limit is what bounds
    // the transfer.
    request.max_body = UINT64_MAX;
    request.headers.push_back({"Authorization", "Bearer " + access.secret});
    return request;
}

std::optional<std::string> request_url(const ServiceHttpAccess& access, std::string_view path) {
    return access.endpoint ? service_request_url(*access.endpoint, path) : std::nullopt;
}

}  // namespace

std::optional<std::string> service_request_url(std::string_view endpoint, std::string_view path) {
    // An address the dialler cannot read would leave a base of a scheme alone, where the HTTP
    // client would take the path for the host.
    if (!allowed_service_address(endpoint))
        return std::nullopt;
    return service_http_base(endpoint) + std::string(path);
}

std::string service_http_base(std::string_view endpoint) {
    // The scheme and authority are read first so that trimming never eats into them ("ws://"
    // gives "http://").
    std::string front;
    std::string path;
    if (const auto address = parse_service_address(endpoint)) {
        // The host and port that the connection's check judged, never a second reading of the
        // text.
        front = (address->tls ? "https://" : "http://") + address->authority;
        path = address->target;
    } else if (endpoint.starts_with("wss://")) {
        front = "https://";  // no host that could be reached
    } else if (endpoint.starts_with("ws://")) {
        front = "http://";
    } else {
        path = endpoint;
    }
    while (path.ends_with('/')) path.pop_back();
    // Runs after the slashes are gone, so "/ws/" is recognised too. "/v1/ws" leaves "/v1", "/"
    // leaves nothing, and "/ws/ws" loses just one "/ws".
    if (path.ends_with("/ws"))
        path.resize(path.size() - 3);
    return front + path;
}

Result<std::optional<std::filesystem::path>> choose_save_path(WindowHost& host,
                                                              std::string_view title,
                                                              std::string_view file_name,
                                                              std::string_view filter_name,
                                                              std::string_view extension) {
    SaveDialog dialog;
    dialog.title = title;
    dialog.file_name = file_name;
    dialog.filter = FileFilter{std::string(filter_name), {std::string(extension)}};
    // Three outcomes pass through: an error from the dialog, an empty optional when the user
    // cancels, or the chosen path. Callers test them in that order.
    return host.save_file_dialog(dialog);
}

Result<bool> export_account(const ServiceHttpAccess& access, WindowHost& host) {
    const auto url = request_url(access, "/account/export");
    if (!url)
        return unreachable();
    const auto request = service_request(access, export_time_limit);
    long status = 0;
    // The whole reply is held in memory, and the dialog opens only once it has arrived complete,
    // so the user is never asked where to save an export that failed.
    std::string body;
    bool replied = false;
    const auto sent = access.http.send(*url, request,
                                       {[&](const HttpHead& head) {
                                            replied = true;
                                            status = head.status;
                                            return success(status);  // a refusal's body is not read
                                        },
                                        [&](std::string_view chunk) {
                                            body.append(chunk);
                                            return true;
                                        }});
    // The status is judged before `sent`: the head callback stops a refused reply itself, and that
    // must give the refusal's sentence, not the unreachable one. `sent` then catches a successful
    // reply cut off midway.
    if (!replied)
        return unreachable();
    if (!success(status))
        return Error{"Tes données n'ont pas pu être préparées. Réessaie dans un instant."};
    if (!sent)
        return unreachable();
    auto path = choose_save_path(host, "Enregistrer mes données Brivol", "brivol-mes-donnees.json",
                                 "Fichier JSON", "json");
    if (!path)
        return path.error();
    // A cancelled dialog is no error: the result is false, and true means the file was written.
    if (!*path)
        return false;
    if (auto written = write_file(**path, body); !written)
        return Error{"Le fichier n'a pas pu être enregistré : " + written.error().message};
    return true;
}

Result<bool> export_account_files(const ServiceHttpAccess& access, WindowHost& host) {
    const auto url = request_url(access, "/account/files");
    if (!url)
        return unreachable();
    // Here the dialog comes before the request, since the archive is streamed straight to the
    // chosen file. The time spent in the dialog therefore does not count against the request's
    // limit.
    auto path = choose_save_path(host, "Enregistrer mes fichiers Brivol", "brivol-mes-fichiers.tar",
                                 "Archive TAR", "tar");
    if (!path)
        return path.error();
    if (!*path)
        return false;
    const auto request = service_request(access, files_time_limit);
    long status = 0;
    bool replied = false;
    // Empty until the head callback sees a success status and creates the file. The chunk callback
    // dereferences it unchecked, relying on the head having been accepted first.
    std::optional<OutputFile> file;
    std::optional<Error> write_error;
    const auto fail_write = [](const Error& error) {
        return Error{"L'archive n'a pas pu être enregistrée : " + error.message};
    };
    const auto sent = access.http.send(*url, request,
                                       {[&](const HttpHead& head) {
                                            replied = true;
                                            status = head.status;
                                            if (!success(status))
                                                return false;  // the chosen file stays untouched
                                            auto created = OutputFile::create(**path);
                                            if (!created) {
                                                write_error = created.error();
                                                return false;
                                            }
                                            file.emplace(std::move(*created));
                                            return true;
                                        },
                                        [&](std::string_view chunk) {
                                            // Each chunk reaches the disk before the next is read:
                                            // memory stays flat.
                                            if (auto written = file->write(chunk); !written) {
                                                write_error = written.error();
                                                return false;
                                            }
                                            return true;
                                        }});
    if (!replied)
        return unreachable();
    if (!success(status))
        return Error{"Tes fichiers n'ont pas pu être préparés. Réessaie dans un instant."};
    // Tested before `sent`, because a disk failure makes a callback return false and ends the
    // transfer; the user should read about the disk, not the network.
    if (write_error)
        return fail_write(*write_error);
    // `file` is set at this point: a reply came, its status was a success and creating the file
    // did not fail. Closing precedes the `sent` test so that a broken transfer closes its file
    // too, but the network error is reported ahead of a close error.
    auto closed = file->close();
    if (!sent)
        return unreachable();  // the partly written archive stays where it is
    if (!closed)
        return fail_write(closed.error());
    return true;
}

Result<std::string> upload_asset(const ServiceHttpAccess& access, const RawBody* body) {
    if (!body)
        return Error{std::string(missing_file_data_text)};
    // A body of exactly 12,582,912 bytes is still accepted. The test stands here as well as in
    // asset_upload_body, so a direct call to this function keeps the same limit.
    if (body->bytes.size() > max_asset_upload)
        return Error{std::string(asset_too_large_text)};
    const auto url = request_url(access, "/assets");
    if (!url)
        return unreachable();
    auto request = service_request(access, export_time_limit);
    request.body = body->bytes;
    long status = 0;
    bool replied = false;
    std::string reply;
    const auto sent = access.http.send(*url, request,
                                       {[&](const HttpHead& head) {
                                            replied = true;
                                            status = head.status;
                                            // Unlike the exports, a refusal's body is read as
                                            // well, because it may hold the error sentence to
                                            // show.
                                            return true;
                                        },
                                        [&](std::string_view chunk) {
                                            reply.append(chunk);
                                            return true;
                                        }});
    // A truncated reply is useless for success and refusal alike, since both are built from its
    // text, so `sent` is required before the status is looked at.
    if (!replied || !sent)
        return unreachable();
    std::string text = to_utf8_lossy(reply);
    if (success(status))
        return {boost::system::in_place_value, std::move(text)};
    // A refusal of {"error":"X"} returns X as the message. Text that is not JSON, a value that is
    // not an object, or an "error" that is not a string falls through to the general sentence.
    if (auto parsed = json::parse(text); parsed && parsed->kind() == json::Kind::Object) {
        if (const auto* error = parsed->find("error"); error && error->kind() == json::Kind::String)
            return Error{error->as_string()};
    }
    return Error{"Le fichier n'a pas pu être envoyé. Réessaie."};
}

// The parameters are taken by value, so the coroutine frame keeps its own invocation and service
// across the suspension.
asio::awaitable<Result<bool>> account_export(Invocation invocation,
                                             std::shared_ptr<ServerBridge> service) {
    auto exporting = with_service(invocation, std::move(service),
                                  [](const ServiceHttpAccess& access, Shell& shell) {
                                      return export_account(access, shell.host());
                                  });
    co_return co_await std::move(exporting);  // g++ 12 rule 1
}

asio::awaitable<Result<bool>> account_files_export(Invocation invocation,
                                                   std::shared_ptr<ServerBridge> service) {
    auto exporting = with_service(invocation, std::move(service),
                                  [](const ServiceHttpAccess& access, Shell& shell) {
                                      return export_account_files(access, shell.host());
                                  });
    co_return co_await std::move(exporting);  // g++ 12 rule 1
}

asio::awaitable<Result<std::string>> asset_upload(Invocation invocation,
                                                  std::shared_ptr<ServerBridge> service) {
    // The job gets a bare pointer, so the bytes must stay alive until the upload ends; the
    // invocation they are taken from remains in this coroutine's frame during the wait. A null
    // pointer is passed on as it is, and upload_asset answers it with an error.
    const RawBody* body = invocation.body();
    auto uploading = with_service(
        invocation, std::move(service),
        [body](const ServiceHttpAccess& access, Shell&) { return upload_asset(access, body); });
    co_return co_await std::move(uploading);  // g++ 12 rule 1
}

}  // namespace brivol
