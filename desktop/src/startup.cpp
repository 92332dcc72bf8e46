/*
 * Builds the application, runs it and ends the process. The context is made on its own thread,
 * then the window host, and both move into the shell, whose setup creates the shared records that
 * commands find by key. Setup follows the dependencies: the data folder comes first, and the
 * bridge exists before the engine that calls it. Before the shell exists a failure ends the
 * process with code 101; setup returns its errors instead.
 */
#include "startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

#include "actions/engine.hpp"
#include "actions/keys.hpp"
#include "coach.hpp"
#include "commands.hpp"
#include "export.hpp"
#include "identity.hpp"
#include "minecraft.hpp"
#include "myinstants.hpp"
#include "service/setup.hpp"
#include "tts_state.hpp"
#include "tts_worker.hpp"

namespace brivol {
namespace {

// Set explicitly, so the thread's stack does not depend on the limit the process was started with.
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// The result slot shared by the context thread and `run`.
struct ContextSlot {
    // Borrowed from the caller, which joins the thread before it returns.
    const AssetLoader* load_assets = nullptr;
    // Written by the thread and read after the join, so neither this nor failure needs a lock.
    std::optional<AppContext> context;
    std::exception_ptr failure;
};

void* build_context_thread(void* arg) {
    auto* slot = static_cast<ContextSlot*>(arg);
    // Linux accepts at most 15 characters here; this name has 11.
    pthread_setname_np(pthread_self(), "app-context");
    try {
        slot->context = build_app_context((*slot->load_assets)());
    } catch (...) {
        // An exception leaving a thread's start function would terminate the process, so it is
        // kept for the joining thread to report.
        slot->failure = std::current_exception();
    }
    return nullptr;
}

// Ends at once, without destructors or exit handlers; _Exit need not write out buffered text,
// hence the flush.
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
    // The pthread calls return their error number instead of setting errno. A refused stack size
    // skips the creation, and the attributes are destroyed on either path.
    int error = pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(&thread, &attr, &build_context_thread, &slot);
    pthread_attr_destroy(&attr);
    if (error != 0)
        fail_start("unable to create thread with 8MiB stack: " +
                   std::generic_category().message(error));
    // The slot lives on this stack, so the thread must have finished before it is read or goes out
    // of scope.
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
    // Creating the subfolder also creates the data folder above it, where "tts.json" is kept.
    std::filesystem::create_directories(*folder / "sounds", ec);
    if (ec)
        return Error{ec.message()};
    // Game-mod bridge: its record under "minecraft" and its listener, from start-up on.
    auto bridge = std::make_shared<BridgeState>([shell = &shell](const MinecraftStatus& status) {
        shell->host().emit("minecraft-status", json::to_json(status));
    });
    spawn_minecraft_bridge(shell.runtime().executor(), bridge, configured_minecraft_port());
    shell.manage(bridge);
    // Actions: audio thread no. 1, the sound-site and webhook clients, the engine and its
    // worker; registered under "engine" (the service link comes with the service connection).
    auto engine = std::make_shared<ActionsEngine>(EngineOutputs{
        .emit =
            [shell = &shell](std::string event, std::string payload) {
                shell->host().emit(std::move(event), std::move(payload));
            },
        .executor = shell.runtime().executor(),
        .blocking = &shell.runtime().blocking_pool(),
        .sounds = SoundLibrary{spawn_audio_thread(), *folder / "sounds",
                               std::make_shared<const HttpClient>(myinstants_client_settings())},
        .http = std::make_shared<const HttpClient>(
            HttpClientSettings{.user_agent = "", .time_limit = std::chrono::seconds(10)}),
        .minecraft =
            [bridge](std::string commands, std::vector<WebhookField> fields) {
                // The captured shared pointer keeps the bridge alive for as long as this callback
                // exists.
                return minecraft_run(bridge, minecraft_commands(commands, fields));
            },
        .monotonic_now = {},
        .wall_ms = {},
    });
    engine->spawn_action_worker();
    shell.manage(engine);
    // Speech: "tts.json" read once, audio thread no. 2, the speech-engine client, the shared
    // record under "tts" and its worker.
    auto speech = std::make_shared<TtsState>(
        [shell = &shell](std::string event, std::string payload) {
            shell->host().emit(std::move(event), std::move(payload));
        },
        spawn_audio_thread(), *folder / "tts.json", *folder / "tts",
        load_tts_settings(*folder / "tts.json"),
        HttpClient(TtsState::tts_download_client_settings()));
    // The worker gets its own reference, which is why the pointer can be moved into the shell's
    // record just after.
    spawn_tts_worker(shell.runtime(), speech);
    shell.manage(std::move(speech));
    // The stored TikTok session, under "account".
    setup_tiktok_account(shell, *folder);
    auto secret = load_or_create_channel_secret(*folder);
    // Without the secret, setup ends here: no service link, exports record or window handler is
    // set up.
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
    release_held_keys();  // no key stays down once the program is gone
    // A null stream flushes every open output stream, which _Exit is not bound to do.
    std::fflush(nullptr);
    // Leaves without destroying the shell or any static object, so threads still running never see
    // them torn down.
    std::_Exit(code);
}

}  // namespace brivol
