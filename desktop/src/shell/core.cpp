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
    const CommandEntry* entry = find_command(commands_, call.name);
    // A name in no row is judged by its form, so that refused and unknown calls keep their texts.
    const bool shell_command =
        entry ? entry->owner == CommandOwner::Shell : call.name.starts_with("plugin:");
    const bool own_page = call.origin == context_.config.app_origin;
    if (!acl_allows(call.window, own_page, call.name, shell_command)) {
        call.reply.fail("Command " + call.name + " not allowed by ACL");
        return;
    }
    if (!entry) {
        call.reply.fail("Command " + call.name + " not found");
        return;
    }
    entry->run(*this, call);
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
