// A program that updates itself: arguments are the update feed's address and the public key.
// It runs update_install on the headless shell; each "update-progress" event is written as
// "event <payload>" and the command's answer as "answer <json>" on stdout. A successful update
// never answers: the program restarts as the new package.
#include <chrono>
#include <cstdio>

#include "app/commands.hpp"
#include "config.hpp"
#include "shell/headless_host.hpp"

using namespace brivol;

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    AppConfig config = compiled_config();
    config.updater.endpoints = {argv[1]};
    config.updater.pubkey = argv[2];
    HeadlessShell shell(AppContext{std::move(config), nullptr});
    shell.set_commands(command_table());
    shell.host().set_event_sink([](const EmittedEvent& e) {
        std::printf("event %s\n", e.payload.c_str());
        std::fflush(stdout);
    });
    if (!shell.host().start())
        return 2;
    auto answer = shell.call("update_install", json::BufferedValue(json::Object{}));
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return 4;
    const auto got = answer.get();
    std::printf("answer %s %s\n", got.ok ? "ok" : "error", got.json.c_str());
    std::fflush(stdout);
    return 3;
}
