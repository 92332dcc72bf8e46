#include "shell.hpp"

#include <atomic>
#include <cstdlib>

#include "permissions.hpp"

namespace brivol {

struct Reply::State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

bool Reply::answer(Answer answer) {
    if (!state_ || state_->answered.exchange(true))
        return false;
    if (state_->sink)
        state_->sink(std::move(answer));
    return true;
}

bool Reply::ok(std::string json_text) {
    return answer(Answer{true, std::move(json_text)});
}

bool Reply::fail(std::string_view message) {
    std::string text;
    json::Writer(text).string(message);
    return answer(Answer{false, std::move(text)});
}

bool Reply::answered() const {
    return state_ && state_->answered.load();
}

std::optional<std::string> RawBody::header(std::string_view name) const {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (const auto& [key, value] : headers) {
        if (key.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < key.size(); ++i) same = lower(key[i]) == lower(name[i]);
        if (same)
            return value;
    }
    return std::nullopt;
}

Runtime::Runtime(unsigned workers, unsigned blocking)
    : work_(asio::make_work_guard(io_)), blocking_(blocking) {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
    stop();
}

asio::any_io_executor Runtime::executor() {
    return io_.get_executor();
}

void Runtime::stop() {
    work_.reset();
    io_.stop();
    for (auto& worker : workers_) {
        if (worker.joinable())
            worker.join();
    }
    blocking_.stop();
    blocking_.join();
}

Shell::Shell(AppContext context)
    : context_(std::move(context)), runtime_(std::make_unique<Runtime>()) {}

Shell::~Shell() {
    stop_runtime();
}

void Shell::stop_runtime() {
    if (runtime_)
        runtime_->stop();
}

Result<void> Shell::start_app() {
    if (auto created = create_window(context_.config.main_window); !created)
        return Error{"Failed to setup app: " + created.error().message};
    if (setup_) {
        if (auto done = setup_(*this); !done)
            return Error{"Failed to setup app: error encountered during setup hook: " +
                         done.error().message};
    }
    return {};
}

void Shell::handle_call(CommandCall call) {
    const bool own_page = call.origin == context_.config.app_origin;
    if (!acl_allows(call.window, own_page, call.name)) {
        call.reply.fail("Command " + call.name + " not allowed by ACL");
        return;
    }
    auto reply = call.reply;
    const std::string name = call.name;
    bool taken = false;
    if (name.starts_with("plugin:"))
        taken = handle_builtin(call);
    else if (handler_)
        taken = handler_(*this, call);
    if (!taken)
        reply.fail("Command " + name + " not found");
}

namespace {

void answer(Reply& reply, const Result<void>& done) {
    done ? reply.ok("null") : reply.fail(done.error().message);
}

}  // namespace

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + std::string(reason)};
}

Result<const json::BufferedValue*> arg_value(const CommandCall& call, std::string_view command,
                                             std::string_view key, bool optional) {
    const std::string c(command), k(key);
    const auto* args = std::get_if<json::BufferedValue>(&call.payload);
    if (!args)
        return invalid_args(command, key,
                            "command " + c + " expected a value for key " + k +
                                " but the IPC call used a bytes payload");
    const json::BufferedValue* found = args->find(key);
    if (!found && !optional)
        return invalid_args(command, key, "command " + c + " missing required key " + k);
    return found;
}

bool Shell::handle_builtin(CommandCall& call) {
    auto& reply = call.reply;
    if (call.name == "plugin:opener|open_url") {
        auto url = read_arg<std::string>(call, "open_url", "url");
        if (!url)
            reply.fail(url.error().message);
        else if (!opener_url_allowed(*url))
            reply.fail("Not allowed to open url " + *url);
        else
            answer(reply, open_url(*url));
        return true;
    }
    if (call.name == "plugin:opener|reveal_item_in_dir") {
        auto path = read_arg<std::string>(call, "reveal_item_in_dir", "path");
        if (!path)
            reply.fail(path.error().message);
        else
            answer(reply, reveal_item(*path));
        return true;
    }
    if (call.name == "plugin:window|start_dragging") {
        answer(reply, start_dragging(call.window));
        return true;
    }
    if (call.name == "plugin:event|listen" || call.name == "plugin:event|unlisten") {
        reply.ok("null");
        return true;
    }
    return false;
}

Result<std::filesystem::path> Shell::app_data_dir() const {
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return Error{"unknown path"};
    }
    return {boost::system::in_place_value, base / context_.config.identifier};
}

}  // namespace brivol
