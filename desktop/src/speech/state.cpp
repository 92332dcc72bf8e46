/*
 * Decides which live events become speech, and holds the queue, settings and status that the
 * speech worker and the commands share. A comment is tested against the settings, the pause flag,
 * the host's name and the donors; when the speech rules answer a text, it is queued with its
 * voice. Each group of fields has its own mutex, and status events are emitted after the lock is
 * released. The functions at the end carry the settings between JSON, their file and the state.
 */
#include "speech/state.hpp"

#include "platform/files.hpp"
#include "rules/speech.hpp"
#include "text.hpp"

namespace brivol {
namespace {

// Caps the texts a status lists, not its count: with 50 entries queued, queued holds 20 and
// waiting says 50.
constexpr std::size_t listed_entries = 20;
}  // namespace

TtsState::TtsState(Emit emit, AudioSender speech_output, std::filesystem::path settings_file,
                   std::filesystem::path speech_folder, TtsSettings settings, HttpClient downloads)
    : emit_(std::move(emit)),
      speech_output_(std::move(speech_output)),
      settings_file_(std::move(settings_file)),
      speech_folder_(std::move(speech_folder)),
      settings_(std::move(settings)),
      downloads_(std::move(downloads)) {}

HttpClientSettings TtsState::tts_download_client_settings() {
    return HttpClientSettings{"Brivol/0.1.0", std::chrono::milliseconds(0)};
}

TtsSettings TtsState::settings() const {
    std::lock_guard lock(settings_mutex_);
    return settings_;
}

void TtsState::set_settings(TtsSettings settings) {
    std::lock_guard lock(settings_mutex_);
    settings_ = std::move(settings);
}

void TtsState::enqueue_speech(SpeechEntry entry) {
    queue_.push(std::move(entry));
    emit_tts_status();
}

void TtsState::set_installing(std::optional<Install> installing) {
    {
        std::lock_guard lock(status_mutex_);
        // An equal value, none over none included, returns before the emit, so a repeated report
        // sends no event.
        if (status_.installing == installing)
            return;
        status_.installing = std::move(installing);
    }
    emit_tts_status();
}

void TtsState::clear_speech_queue() {
    // The queue is emptied before the sound stops; in the other order the worker could take the
    // next entry between the two steps.
    queue_.clear();
    stop_sounds(speech_output_);
    emit_tts_status();
}

TtsStatus TtsState::status() {
    std::lock_guard lock(status_mutex_);
    // queued and waiting are rebuilt from the queue here, so the writers never have to keep them
    // in step; speaking, error and installing stay as last set.
    queue_.read([this](const std::deque<SpeechEntry>& queue) {
        status_.queued.clear();
        for (std::size_t i = 0; i < queue.size() && i < listed_entries; ++i)
            status_.queued.push_back(queue[i].text);
        status_.waiting = queue.size();
    });
    return status_;
}

void TtsState::emit_tts_status() {
    if (!emit_)
        return;
    // The event holds a weak reference, so a pending one does not by itself keep the state alive.
    emit_("tts-status", state_builder(weak_from_this(), [](TtsState& state) {
              return TtsStatus_to_json(state.status());
          }));
}

void TtsState::set_speaking(std::optional<std::string> text) {
    {
        std::lock_guard lock(status_mutex_);
        status_.speaking = std::move(text);
    }
    emit_tts_status();
}

// Clears speaking and replaces the error under one lock, so no status shows one without the other;
// none erases an earlier error.
void TtsState::set_result(std::optional<std::string> error) {
    {
        std::lock_guard lock(status_mutex_);
        status_.speaking.reset();
        status_.error = std::move(error);
    }
    emit_tts_status();
}

void TtsState::pause_rule(bool paused) {
    // The exchange gives the old value in the same step, so the queue is emptied on the change to
    // paused and not again when true is repeated.
    const bool was = paused_.exchange(paused);
    if (paused && !was)
        clear_speech_queue();
}

void TtsState::on_welcome(std::string_view username, bool tts_paused) {
    {
        std::lock_guard lock(host_mutex_);
        host_ = to_unicode_lower(username);
    }
    pause_rule(tts_paused);
}

void TtsState::on_controls(bool tts_paused) {
    pause_rule(tts_paused);
}

void TtsState::on_skip_speech() {
    stop_sounds(speech_output_);
}

void TtsState::on_gift(std::uint64_t user_id) {
    // Zero is kept out of the donors, so a comment whose user_id is 0 never counts as a donor's.
    if (user_id == 0)
        return;
    std::lock_guard lock(donors_mutex_);
    donors_.insert(user_id);
}

void TtsState::on_live_start() {
    std::lock_guard lock(donors_mutex_);
    donors_.clear();
}

void TtsState::on_comment(const TriggerUser& user, std::string_view text) {
    // One copy serves the whole comment: a save made meanwhile cannot give the text by one set of
    // settings and the voice by another.
    const TtsSettings settings = this->settings();
    if (!settings.enabled || paused_.load())
        return;
    SpeechEvent event;
    event.text = std::string(text);
    // A nickname that is not UTF-8 or holds nothing but blanks gives way to the handle: "  " with
    // the handle "ana" is named "ana". A nickname that is kept is passed on untrimmed.
    event.name =
        trim_unicode(is_utf8(user.nickname) ? std::string_view(user.nickname) : std::string_view())
                .empty()
            ? user.handle
            : user.nickname;
    event.handle = user.handle;
    event.roles = user.roles;
    // host_ is empty until on_welcome, and an empty handle would match it; such a user is
    // therefore never compared.
    if (!user.handle.empty()) {
        std::lock_guard lock(host_mutex_);
        event.is_host =
            user.handle.size() == host_.size() && equals_ignoring_ascii_case(user.handle, host_);
    }
    {
        std::lock_guard lock(donors_mutex_);
        event.is_donor = donors_.contains(user.user_id);
    }
    auto spoken = speech_text_for_event(settings, event);
    if (!spoken)
        return;
    enqueue_speech(SpeechEntry{std::move(*spoken), voice_for_user(settings, event)});
}

// The file is written before the state changes, so a failed write leaves the earlier settings in
// force.
Result<TtsSettings> save_tts_settings(TtsState& state, std::string_view text) {
    auto read = TtsSettings_from_json(text);
    if (!read)
        return Error{"Réglages invalides : " + read.error().message};
    TtsSettings settings = normalize_tts_settings(std::move(*read));
    const std::string pretty = TtsSettings_to_pretty_json(settings);
    std::error_code ec;
    // The error code is not read: if the folder is still missing, the write below fails and
    // reports it.
    std::filesystem::create_directories(state.settings_file().parent_path(), ec);
    // Written whole to a temporary file and renamed: a crash never leaves half a file.
    if (auto written = write_file_atomic(state.settings_file(), pretty, 0644); !written)
        return Error{"Réglages non enregistrés : " + written.error().message};
    state.set_settings(settings);
    if (!settings.enabled)
        state.clear_speech_queue();
    return settings;
}

namespace {
// Far above any settings file; a device or a runaway file is not read into memory.
constexpr std::size_t settings_max_size = std::size_t{1} << 20;
}  // namespace

// Reports no failure: whatever cannot be read or parsed leaves the defaults, and these pass
// through the same normalisation as a file's settings.
TtsSettings load_tts_settings(const std::filesystem::path& file) {
    TtsSettings settings;
    if (auto text = read_file(file, settings_max_size); text && is_utf8(*text)) {
        if (auto read = TtsSettings_from_json(*text))
            settings = std::move(*read);
    }
    return normalize_tts_settings(std::move(settings));
}

}  // namespace brivol
