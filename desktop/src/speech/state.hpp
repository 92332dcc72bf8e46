#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "async/work_queue.hpp"
#include "model/live.hpp"
#include "model/tts.hpp"
#include "platform/http.hpp"
#include "result.hpp"
#include "shell/events.hpp"
#include "sounds/audio.hpp"
#include "speech/engine.hpp"

namespace brivol {

// One text waiting to be spoken, with the voice chosen when it was queued.
struct SpeechEntry {
    std::string text;
    TtsVoice voice;
};

// Speech queue, settings and status, shared by the speech commands, the service session and the
// speech worker. Every operation may be called from any thread; locks are held only to copy or
// update memory, and the only nesting is status then queue. Owned by a shared_ptr: the status
// event reads it when it is delivered.
class TtsState : public std::enable_shared_from_this<TtsState> {
public:
    static constexpr std::string_view record_key = "tts";  // its key in commands' errors
    // Sends "tts-status" to the interface; a failure to deliver is ignored by the callee.
    using Emit = EmitState;

    TtsState(Emit emit, AudioSender speech_output, std::filesystem::path settings_file,
             std::filesystem::path speech_folder, TtsSettings settings,
             HttpClient downloads = HttpClient(tts_download_client_settings()));

    const AudioSender& speech_output() const { return speech_output_; }
    const std::filesystem::path& settings_file() const { return settings_file_; }
    const std::filesystem::path& speech_folder() const { return speech_folder_; }
    const HttpClient& downloads() const { return downloads_; }
    SpeechEngineSlot& speech_engine_slot() { return speech_engine_; }

    // The speech-engine HTTP client: "Brivol/0.1.0", no time limit.
    static HttpClientSettings tts_download_client_settings();

    TtsSettings settings() const;  // a copy
    void set_settings(TtsSettings settings);

    void enqueue_speech(SpeechEntry entry);
    void clear_speech_queue();
    // Emits "tts-status", whose payload is the status when it is delivered.
    void emit_tts_status();
    // The status with its queued entries and waiting count refreshed: the event's payload.
    TtsStatus status();
    // The worker's side: the entries to speak, in order, and what it is doing.
    WorkQueue<SpeechEntry>& speech_queue() { return queue_; }
    void set_speaking(std::optional<std::string> text);
    void set_result(std::optional<std::string> error);
    // Stores an installation's progress; emits "tts-status" only when it changed.
    void set_installing(std::optional<Install> installing);

    // What the service session hands the speech service.
    void on_welcome(std::string_view username, bool tts_paused);
    void on_controls(bool tts_paused);
    void on_skip_speech();
    void on_gift(std::uint64_t user_id);
    void on_live_start();
    void on_comment(const TriggerUser& user, std::string_view text);

private:
    void pause_rule(bool paused);

    Emit emit_;
    AudioSender speech_output_;
    std::filesystem::path settings_file_;
    std::filesystem::path speech_folder_;
    mutable std::mutex settings_mutex_;
    TtsSettings settings_;
    WorkQueue<SpeechEntry> queue_;
    std::mutex status_mutex_;
    TtsStatus status_;
    std::mutex donors_mutex_;
    std::unordered_set<std::uint64_t> donors_;
    std::mutex host_mutex_;
    std::string host_;
    std::atomic<bool> paused_{false};
    HttpClient downloads_;
    // Last: a running speech engine is ended before the rest goes.
    SpeechEngineSlot speech_engine_;
};

// Saves settings given as JSON: read, normalised, written to "tts.json" atomically, put in
// force; answers the normalised settings. Speech switched off empties the queue.
Result<TtsSettings> save_tts_settings(TtsState& state, std::string_view text);

// Reads "tts.json" at start-up: the defaults when it is missing or invalid, then normalised.
TtsSettings load_tts_settings(const std::filesystem::path& file);

}  // namespace brivol
