#include "app/startup.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

#include "actions/engine.hpp"
#include "actions/keys.hpp"
#include "app/commands.hpp"
#include "app/routes.hpp"
#include "coach.hpp"
#include "game/bridge.hpp"
#include "game/install.hpp"
#include "identity.hpp"
#include "platform/files.hpp"
#include "platform/session_bus.hpp"
#include "service/account.hpp"
#include "service/export.hpp"
#include "service/sender.hpp"
#include "service/server_bridge.hpp"
#include "service/setup.hpp"
#include "sounds/library.hpp"
#include "sounds/site.hpp"
#include "speech/state.hpp"
#include "speech/worker.hpp"
#include "updater.hpp"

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

// Removes what writes killed before their rename left in the folders whose files the program
// replaces: its own files in the application-data folder, sounds, the mod, the executable.
void remove_write_leftovers(const std::filesystem::path& folder) {
    constexpr std::string_view own[] = {coach_placement_file, tiktok_session_file, "tts.json",
                                        "channel-secret", "session-key"};
    remove_atomic_leftovers(folder, [&](std::string_view name) {
        return std::find(std::begin(own), std::end(own), name) != std::end(own);
    });
    remove_atomic_leftovers(folder / "sounds", is_valid_sound_name);
    if (const auto game = game_folder())
        remove_atomic_leftovers(*game / "mods",
                                [](std::string_view name) { return name == mod_file_name; });
    if (const auto executable = current_executable()) {
        remove_atomic_leftovers(executable->parent_path(), [&](std::string_view name) {
            return name == executable->filename().string();
        });
    }
}

[[noreturn]] void fail_start(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::quick_exit(101);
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
    remove_write_leftovers(*folder);
    auto emit = state_emitter(shell);
    auto site = std::make_shared<const HttpClient>(myinstants_client_settings());
    // Game-mod bridge: listening from start-up on, whether or not the game is installed.
    auto bridge = std::make_shared<BridgeState>(emit);
    spawn_minecraft_bridge(shell.runtime().executor(), bridge, configured_minecraft_port());
    // Actions: audio thread no. 1, the sound-site and webhook clients, the engine and its worker.
    auto sounds_output = spawn_audio_thread();
    auto webhooks = std::make_shared<const HttpClient>(
        HttpClientSettings{.user_agent = "", .time_limit = std::chrono::seconds(10)});
    // The engine's runs are tasks of the routing thread, which starts them: in a storm, handing
    // each event's run to a worker, and each sound's reply back to one, cost more than the runs.
    // Their steps never block: what waits runs on the pools or the transfers.
    auto engine = std::make_shared<ActionsEngine>(EngineOutputs{
        .emit_state = emit,
        .executor = shell.runtime().routing_executor(),
        .fast_pool = &shell.runtime().fast_pool(),
        .slow_pool = &shell.runtime().slow_pool(),
        .http_transfers = &shell.runtime().http_transfers(),
        .sounds = SoundLibrary{std::move(sounds_output), *folder / "sounds", std::move(site)},
        .http = std::move(webhooks),
        .minecraft =
            [bridge](std::string commands, std::vector<WebhookField> fields) {
                return minecraft_run(bridge, minecraft_commands(commands, fields));
            },
        .monotonic_now = {},
        .wall_ms = {},
    });
    engine->spawn_action_worker();
    shell.when_calm([weak = std::weak_ptr(engine)] {
        if (auto engine = weak.lock())
            engine->renew_waiting_runs();
    });
    shell.manage(bridge);
    // Speech: "tts.json" read once, audio thread no. 2, the speech-engine client, its worker.
    auto settings = load_tts_settings(*folder / "tts.json");
    auto speech_output = spawn_audio_thread();
    auto speech = std::make_shared<TtsState>(emit, std::move(speech_output), *folder / "tts.json",
                                             *folder / "tts", std::move(settings),
                                             HttpClient(TtsState::tts_download_client_settings()));
    spawn_tts_worker(shell.runtime(), speech);
    shell.manage(speech);
    // The stored TikTok session.
    auto account = load_account_record(*folder);
    shell.manage(account);
    auto secret = load_or_create_channel_secret(*folder);
    if (!secret)
        return secret.error();
    // The service link: the queue, the flag and the watcher, then the watcher's task; the
    // engine gets its sending end before the connection starts.
    ServiceChannels link = make_service_channels(shell.runtime().executor());
    start_live_watcher(shell, link, account);
    engine->set_service_sender(ServiceSender{link.sender, link.connected});
    auto routes = std::make_shared<const FrameRoutes>(make_frame_routes({
        .emit = emitter(shell),
        .engine = engine,
        .speech = std::move(speech),
        .account = account,
        .inputs = link.watcher->inputs,
    }));
    start_service_connection(shell, *secret, link, std::move(routes));
    auto server = std::make_shared<ServerBridge>(
        ServerBridge{*secret, ServiceSender{link.sender, link.connected}, link.watcher,
                     std::make_shared<const HttpClient>()});
    shell.manage(link.watcher);
    shell.manage(engine);
    shell.manage(std::make_shared<ExportsClient>(
        std::make_shared<const HttpClient>(exports_client_settings())));
    shell.manage(std::move(server));
    if (shell.host().has_window("main")) {
        (void)shell.host().on_window_event(
            "main", [shell = &shell](WindowEvent event) { on_main_window_event(*shell, event); });
    }
    return {};
}

void run(const HostFactory& make_host, const AssetLoader& load_assets) {
    AppContext context = build_context_on_thread(load_assets);
    own_session_bus_if_none();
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
    std::fflush(nullptr);
    std::quick_exit(code);
}

}  // namespace brivol
