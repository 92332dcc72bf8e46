#include "service/export.hpp"

#include <chrono>

#include "async/pool.hpp"
#include "platform/files.hpp"
#include "service/api.hpp"
#include "text.hpp"

namespace brivol {
namespace {

constexpr std::string_view image_not_found = "Image introuvable (le lien a peut-être expiré).";

bool visible_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

std::string_view trim_ascii_blanks(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The reply's media type: its Content-Type up to the first ";", trimmed; "image/jpeg" when
// absent or not visible ASCII.
std::string media_type(const HttpHead& head) {
    const auto value = head.header("Content-Type");
    if (!value || !visible_ascii(*value))
        return "image/jpeg";
    const std::string_view type(*value);
    return std::string(trim_ascii_blanks(type.substr(0, type.find(';'))));
}

// One kind of export_file: its dialog and the words in front of a write failure.
struct ExportKind {
    std::string_view title;
    std::string_view filter;
    std::string_view extension;
    std::string_view write_error;
};

constexpr ExportKind picture{"Enregistrer l'image", "Image PNG", "png",
                             "L'image n'a pas pu être enregistrée"};
constexpr ExportKind video{"Enregistrer la vidéo", "Vidéo MP4", "mp4",
                           "La vidéo n'a pas pu être enregistrée"};

}  // namespace

HttpClientSettings exports_client_settings() {
    return HttpClientSettings{"", std::chrono::seconds(15)};
}

std::string export_file_name(const RawBody& body) {
    auto name = body.header("x-file-name");
    if (!name || !visible_ascii(*name))
        return "brivol.png";
    return std::move(*name);
}

Result<std::string> download_image(const HttpClient& client, std::string_view url) {
    HttpRequest request;
    request.headers.push_back({"User-Agent", std::string(desktop_browser_user_agent)});
    request.max_body = UINT64_MAX;  // the limit below decides, with its own text
    request.redirect_protocols = "https";
    std::optional<Error> refused;
    std::string type;
    std::string bytes;
    bool replied = false;
    const auto sent = client.send(
        url, request,
        {[&](const HttpHead& head) {
             replied = true;
             if (head.status >= 400 && head.status <= 599)
                 refused = Error{std::string(image_not_found)};
             else if (type = media_type(head); !type.starts_with("image/"))
                 refused = Error{"Ce lien n'est pas une image."};
             else if (const auto length = head.content_length(); length && *length > max_image_size)
                 refused = Error{"Image trop lourde."};
             return !refused;
         },
         [&](std::string_view chunk) {
             bytes.append(chunk);
             if (bytes.size() <= max_image_size)
                 return true;
             refused = Error{"Image trop lourde."};
             return false;
         }});
    if (!replied)
        return Error{std::string(image_not_found)};
    if (refused)
        return *refused;
    if (!sent)
        return sent.error();
    return {boost::system::in_place_value, "data:" + type + ";base64," + base64_encode(bytes)};
}

asio::awaitable<Result<bool>> export_file(Invocation invocation) {
    const RawBody* body = invocation.body();
    if (!body)
        co_return Error{std::string(missing_file_data_text)};
    std::string name = export_file_name(*body);
    const ExportKind& kind = name.ends_with(".mp4") ? video : picture;
    Shell& shell = invocation.shell();
    auto saving = on_slow_pool(
        shell.runtime(), job_stopped_text, [&shell, &kind, &name, body]() -> Result<bool> {
            auto path =
                choose_save_path(shell.host(), kind.title, name, kind.filter, kind.extension);
            if (!path)
                return path.error();
            if (!*path)
                return false;
            if (auto written = write_file(**path, body->bytes); !written)
                return Error{std::string(kind.write_error) + " : " + written.error().message};
            return true;
        });
    co_return co_await std::move(saving);  // g++ 12 rule 1
}

asio::awaitable<Result<std::string>> fetch_image(Invocation invocation,
                                                 std::shared_ptr<ExportsClient> exports,
                                                 FetchImageArgs args) {
    if (!args.url.starts_with("https://"))
        co_return Error{"Adresse d'image invalide."};
    const HttpClient* client = exports->http.get();
    const std::string* url = &args.url;
    auto fetching = on_slow_pool(invocation.shell().runtime(), job_stopped_text,
                                 [client, url] { return download_image(*client, *url); });
    co_return co_await std::move(fetching);  // g++ 12 rule 1
}

}  // namespace brivol
