#include "shell/core.hpp"

#include <cstdio>
#include <cstdlib>

#include "permissions.hpp"

namespace brivol {

void require_main_thread(bool on_main, const char* method) {
    if (on_main)
        return;
    std::fprintf(stderr, "brivol: WindowHost::%s called off the main thread\n", method);
    std::fflush(stderr);
    std::abort();
}

Error no_window(std::string_view label) {
    return Error{"window not found: " + std::string(label)};
}

Shell::Shell(AppContext context, std::unique_ptr<WindowHost> host,
             std::optional<std::filesystem::path> data_home)
    : context_(std::move(context)),
      data_home_(std::move(data_home)),
      runtime_(std::make_unique<Runtime>()),
      host_(std::move(host)) {
    host_->core_ = this;
}

Shell::~Shell() {
    runtime_->stop();
}

Result<void> Shell::start_app() {
    if (auto created = host_->create_window(context_.config.main_window); !created)
        return Error{"Failed to setup app: " + created.error().message};
    if (setup_) {
        if (auto done = setup_(*this); !done)
            return Error{"Failed to setup app: error encountered during setup hook: " +
                         done.error().message};
    }
    return {};
}

void Shell::start_app_or_exit() {
    if (auto started = start_app(); !started) {
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
        std::fflush(stderr);
        std::_Exit(101);
    }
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

bool Shell::handle_builtin(CommandCall& call) {
    auto& reply = call.reply;
    if (call.name == "plugin:opener|open_url") {
        auto url = read_arg<std::string>(call, "open_url", "url");
        if (!url)
            reply.fail(url.error().message);
        else if (!opener_url_allowed(*url))
            reply.fail("Not allowed to open url " + *url);
        else
            answer(reply, host_->open_url(*url));
        return true;
    }
    if (call.name == "plugin:opener|reveal_item_in_dir") {
        auto path = read_arg<std::string>(call, "reveal_item_in_dir", "path");
        if (!path)
            reply.fail(path.error().message);
        else
            answer(reply, host_->reveal_item(*path));
        return true;
    }
    if (call.name == "plugin:window|start_dragging") {
        answer(reply, host_->start_dragging(call.window));
        return true;
    }
    if (call.name == "plugin:event|listen" || call.name == "plugin:event|unlisten") {
        reply.ok("null");
        return true;
    }
    return false;
}

Result<std::filesystem::path> Shell::app_data_dir() const {
    if (data_home_)
        return {boost::system::in_place_value, *data_home_ / context_.config.identifier};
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
