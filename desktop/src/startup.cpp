#include "startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

#include "coach.hpp"
#include "commands.hpp"
#include "export.hpp"
#include "identity.hpp"
#include "service/setup.hpp"
#include "tts_state.hpp"
#include "tts_worker.hpp"

namespace brivol {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// The result slot shared by the context thread and `run`.
struct ContextSlot {
    const AssetLoader* load_assets = nullptr;
    std::optional<AppContext> context;
    std::exception_ptr failure;
};

void* build_context_thread(void* arg) {
    auto* slot = static_cast<ContextSlot*>(arg);
    pthread_setname_np(pthread_self(), "app-context");
    try {
        slot->context = build_app_context((*slot->load_assets)());
    } catch (...) {
        slot->failure = std::current_exception();
    }
    return nullptr;
}

[[noreturn]] void fail_start(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace

AppContext build_context_on_thread(const AssetLoader& load_assets) {
    ContextSlot slot;
    slot.load_assets = &load_assets;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int error = pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(&thread, &attr, &build_context_thread, &slot);
    pthread_attr_destroy(&attr);
    if (error != 0)
        fail_start("unable to create thread with 8MiB stack: " +
                   std::generic_category().message(error));
    pthread_join(thread, nullptr);
    if (slot.failure || !slot.context)
        fail_start("the generated application context panicked during its creation");
    return std::move(*slot.context);
}

void install_app(Shell& shell) {
    shell.set_setup(&setup_app_state);
    shell.set_commands(command_table());
}

Result<void> setup_app_state(Shell& shell) {
    auto folder = shell.app_data_dir();
    if (!folder)
        return folder.error();
    std::error_code ec;
    std::filesystem::create_directories(*folder / "sounds", ec);
    if (ec)
        return Error{ec.message()};
    // Speech: "tts.json" read once, audio thread no. 2, the speech-engine client, the shared
    // record under "tts" and its worker.
    auto speech = std::make_shared<TtsState>(
        [shell = &shell](std::string event, std::string payload) {
            shell->host().emit(std::move(event), std::move(payload));
        },
        spawn_audio_thread(), *folder / "tts.json", *folder / "tts",
        load_tts_settings(*folder / "tts.json"),
        HttpClient(TtsState::tts_download_client_settings()));
    spawn_tts_worker(shell.runtime(), speech);
    shell.manage(std::move(speech));
    // The stored TikTok session, under "account".
    setup_tiktok_account(shell, *folder);
    auto secret = load_or_create_channel_secret(*folder);
    if (!secret)
        return secret.error();
    // The service link: outgoing queue, connected flag, watcher, connection, "watcher" and
    // "bridge".
    (void)start_service_link(shell, *secret);
    shell.manage(std::make_shared<ExportsClient>(
        std::make_shared<const HttpClient>(exports_client_settings())));
    if (shell.host().has_window("main")) {
        (void)shell.host().on_window_event(
            "main", [shell = &shell](WindowEvent event) { on_main_window_event(*shell, event); });
    }
    return {};
}

void run(const HostFactory& make_host, const AssetLoader& load_assets) {
    AppContext context = build_context_on_thread(load_assets);
    std::unique_ptr<WindowHost> host;
    try {
        host = make_host();
    } catch (const std::exception& e) {
        fail_start(std::string("error while running the application: ") + e.what());
    }
    Shell shell(std::move(context), std::move(host));
    install_app(shell);
    const int code = shell.run();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace brivol
