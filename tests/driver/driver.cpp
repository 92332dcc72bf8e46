// Runs the backend on the headless shell with the program's setup step. Reads one command call
// per line on stdin: {"id", "command", "args", "window"?, "origin"?} or
// {"id", "command", "body_base64", "headers"?}; writes {"id", "ok"} or {"id", "error"} for each
// answer and {"event", "payload"} for each event, one JSON text per line on stdout.
#include <openssl/evp.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/startup.hpp"
#include "config.hpp"
#include "shell/headless_host.hpp"

namespace {

using namespace brivol;

// Serialises whole lines on stdout and counts the calls still waiting for their answer.
class Output {
public:
    // Text, newline and flush happen under one lock, so answers and events written from different
    // threads cannot mix within a line. The flush matters when stdout is a pipe: the text would
    // otherwise stay in the buffer while the reader waits for it.
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void started() {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    void finished() {
        {
            std::lock_guard lock(mutex_);
            --pending_;
        }
        idle_.notify_all();
    }
    // Blocks until the count is back to zero, with no time limit, so a call that is counted but
    // not answered holds it here.
    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return pending_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    // Guarded by mutex_. Each started() must be matched by one finished().
    int pending_ = 0;
};

// Gives the decoded bytes, or nothing when the length is not a multiple of four or the decoder
// reports an error. "AAEC" becomes the three bytes 0, 1, 2; an empty text becomes an empty string.
std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Four characters make at most three bytes, so this is the full room the decoder needs before
    // padding is taken off.
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // For "AA==" the decoder reports 3 bytes; the two checks below each take one off, which leaves
    // the single real byte.
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (text.size() >= 1 && text.end()[-1] == '=')
        --size;
    if (text.size() >= 2 && text.end()[-2] == '=')
        --size;
    out.resize(size);
    return out;
}

std::string answer_line(const json::BufferedValue& id, const Answer& answer) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("id");
    writer.value(id);
    writer.key(answer.ok ? "ok" : "error");
    // The answer is already JSON text, so it goes in unquoted: "null" gives "ok":null. Writing it
    // as a string would quote it a second time.
    writer.raw(answer.json);
    writer.end_object();
    return out;
}

// Carries no id, unlike an answer, so a client cannot match it to a request by id.
std::string error_line(std::string_view message) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("error");
    writer.string(message);
    writer.end_object();
    return out;
}

std::string event_line(const EmittedEvent& event) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    // Written first on purpose: the driver's tests recognise an event line by the text it starts
    // with.
    writer.key("event");
    writer.string(event.event);
    writer.key("payload");
    // The payload goes out as a JSON string, so a client that expects JSON inside must parse it a
    // second time.
    writer.string(event.payload);
    writer.end_object();
    return out;
}

// Reads one request line into a call; the error says why the line is unusable.
Result<CommandCall> read_request(std::string_view text, const std::string& app_origin,
                                 json::BufferedValue& id) {
    auto parsed = json::parse(text);
    if (!parsed)
        return parsed.error();
    if (parsed->kind() != json::Kind::Object)
        return Error{"a request is a JSON object"};
    // The id may be of any JSON kind and is handed back as it came, so 1 and "two" both work.
    if (const auto* v = parsed->find("id"))
        id = *v;
    const auto* command = parsed->find("command");
    if (!command || command->kind() != json::Kind::String)
        return Error{"\"command\" must be a string"};
    CommandCall call;
    call.name = command->as_string();
    // A request that names no window or origin counts as a call from the main window on the
    // program's own page. A value that is not a string leaves these defaults in place.
    call.window = "main";
    call.origin = app_origin;
    if (const auto* v = parsed->find("window"); v && v->kind() == json::Kind::String)
        call.window = v->as_string();
    if (const auto* v = parsed->find("origin"); v && v->kind() == json::Kind::String)
        call.origin = v->as_string();
    // A bytes body takes precedence: when it is present, "args" is not looked at. "headers" is
    // read only along with it.
    if (const auto* body = parsed->find("body_base64")) {
        if (body->kind() != json::Kind::String)
            return Error{"\"body_base64\" must be a string"};
        auto bytes = decode_base64(body->as_string());
        if (!bytes)
            return Error{"\"body_base64\" is not Base64"};
        RawBody raw{std::move(*bytes), {}};
        if (const auto* headers = parsed->find("headers")) {
            if (headers->kind() != json::Kind::Object)
                return Error{"\"headers\" must be an object of strings"};
            for (const auto& [name, value] : headers->as_object()) {
                if (value.kind() != json::Kind::String)
                    return Error{"\"headers\" must be an object of strings"};
                raw.headers.emplace_back(name, value.as_string());
            }
        }
        call.payload = std::move(raw);
    } else if (const auto* args = parsed->find("args")) {
        call.payload = *args;
    } else {
        // Leaving out "args" equals sending {}, so the command itself reports which key it misses.
        call.payload = json::BufferedValue(json::Object{});
    }
    return {boost::system::in_place_value, std::move(call)};
}

}  // namespace

int main() {
    Output output;
    HeadlessShell shell(build_context_on_thread([] { return nullptr; }));
    install_app(shell);
    // Set before the start so that events emitted during start-up are written too. The sink refers
    // to output, which is declared before the shell and therefore outlives it.
    shell.host().set_event_sink([&output](const EmittedEvent& e) { output.line(event_line(e)); });
    if (auto started = shell.host().start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
        return 101;
    }

    const std::string app_origin = shell.context().config.app_origin;
    std::string text;
    while (std::getline(std::cin, text)) {
        // Skips blank lines, including the lone carriage return left by CRLF input, without
        // writing an error for them.
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        json::BufferedValue id;
        auto call = read_request(text, app_origin, id);
        if (!call) {
            output.line(error_line("invalid request: " + call.error().message));
            continue;
        }
        // Counted before the call is handed over, so a quick answer cannot take the count below
        // zero.
        output.started();
        // The id is copied because the loop's variable is gone by the time a late answer comes.
        // The line is written before finished(), so an idle count means the answers are already on
        // stdout.
        call->reply = Reply([&output, id](Answer answer) {
            output.line(answer_line(id, answer));
            output.finished();
        });
        shell.host().post_main(
            [&shell, c = std::move(*call)]() mutable { shell.handle_call(std::move(c)); });
    }
    // The end of input does not end the calls still running; returning at once would lose their
    // answers.
    output.wait_idle();
    return 0;
}
