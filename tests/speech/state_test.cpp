/*
 * Drives the speech state through its public calls and checks two things: the queue it keeps and
 * the "tts-status" payloads it emits. Each test builds a state on a recorder of emissions, feeds
 * it comments, gifts, controls or settings, then reads the status or drains the queue with
 * try_next. Nothing in the tests speaks the entries, so they stay queued until drained or cleared.
 * One test sends the same kinds of event as service messages through the frame routes, and the
 * last one covers settings on disk.
 */
#include "speech/state.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/routes.hpp"
#include "model/server_message.hpp"
#include "platform/files.hpp"
#include "rules/speech.hpp"
#include "support/support.hpp"

namespace brivol {
namespace {

using namespace testing_support;

// Each status is built at once, as if delivered at once.
struct Events {
    std::mutex mutex;
    std::vector<std::string> payloads;
    // The returned callback keeps a pointer to this recorder, so the recorder is declared before
    // the state that uses it and is destroyed after it. The build function runs with the mutex
    // held and so must not call back into the recorder. Events with another name are dropped
    // without being built.
    TtsState::Emit emit() {
        return [this](std::string event, StateBuilder build) {
            std::lock_guard lock(mutex);
            if (event == "tts-status")
                payloads.push_back(build().value());
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return payloads.size();
    }
    std::string last() {
        std::lock_guard lock(mutex);
        return payloads.empty() ? "" : payloads.back();
    }
};

TtsSettings enabled_settings() {
    TtsSettings s;
    s.enabled = true;
    return s;
}

// The default id is the one the gift tests mark as a donor; pass another id for a viewer who must
// stay apart from that one.
TriggerUser viewer(std::string nickname, std::string handle, std::uint64_t id = 7) {
    TriggerUser user;
    user.nickname = std::move(nickname);
    user.handle = std::move(handle);
    user.user_id = id;
    return user;
}

TEST(TtsQueue, StatusListsTwentyAndCountsAll) {
    Events events;
    auto state_record =
        std::make_shared<TtsState>(events.emit(), spawn_audio_thread(), "", "", enabled_settings());
    TtsState& state = *state_record;
    EXPECT_EQ(TtsStatus_to_json(state.status()),
              R"({"speaking":null,"queued":[],"waiting":0,"error":null,"installing":null})");
    // Five more than the status lists: waiting counts all 25, while queued stops at the twenty
    // oldest, t0 to t19.
    for (int i = 0; i < 25; ++i) state.enqueue_speech({"t" + std::to_string(i), {}});
    EXPECT_EQ(events.count(), 25u);
    auto status = state.status();
    EXPECT_EQ(status.waiting, 25u);
    ASSERT_EQ(status.queued.size(), 20u);
    EXPECT_EQ(status.queued.front(), "t0");
    EXPECT_EQ(status.queued.back(), "t19");
    state.clear_speech_queue();
    EXPECT_EQ(events.last(),
              R"({"speaking":null,"queued":[],"waiting":0,"error":null,"installing":null})");
    state.clear_speech_queue();  // an empty queue still reports
    // 25 enqueues and two clears, each with one status.
    EXPECT_EQ(events.count(), 27u);
}

TEST(TtsQueue, PauseClearsOnceWhenItTurnsOn) {
    Events events;
    auto state_record =
        std::make_shared<TtsState>(events.emit(), spawn_audio_thread(), "", "", enabled_settings());
    TtsState& state = *state_record;
    state.enqueue_speech({"a", {}});
    state.on_controls(true);
    EXPECT_EQ(state.status().waiting, 0u);
    // Taken after the first pause, so the later checks count only what follows: repeating the same
    // pause value must add nothing.
    const auto after_first = events.count();
    state.on_controls(true);
    EXPECT_EQ(events.count(), after_first);
    state.on_comment(viewer("Marie", "marie"), "bonjour");
    EXPECT_EQ(state.status().waiting, 0u);
    state.on_controls(false);
    state.on_welcome("Streamer", true);
    // The total covers the ignored comment, the resume and the welcome. Only the welcome, which
    // turns the pause on again, adds a status.
    EXPECT_EQ(events.count(), after_first + 1);
}

TEST(TtsQueue, CommentsWithStreamerAndDonorFacts) {
    Events events;
    TtsSettings s = enabled_settings();
    s.voice_rules = {VoiceRule{ViewerGroup::Donor, {}, TtsVoice{"tom", 0, 100, 100}}};
    auto state_record = std::make_shared<TtsState>(events.emit(), spawn_audio_thread(), "", "", s);
    TtsState& state = *state_record;
    state.on_welcome("StreamÉr", false);
    // Both the plain letters and the accented one differ in case from the welcome's name, so the
    // match has to fold case beyond ASCII.
    state.on_comment(viewer("", "STREAMér"), "moi");       // the streamer: not read
    state.on_comment(viewer("   ", "marie", 7), "avant");  // named by the handle
    state.on_gift(7);
    state.on_gift(0);
    // The trailing space of the nickname is gone from the spoken text.
    state.on_comment(viewer("Marie ", "marie", 7), "après");  // a donor now
    state.on_comment(viewer("Zéro", "zero", 0), "rien");      // id 0 is never a donor
    // A new live forgets the donors, so the next comment from id 7 falls back to the default
    // voice.
    state.on_live_start();
    state.on_comment(viewer("Marie", "marie", 7), "fin");
    std::vector<std::pair<std::string, std::string>> spoken;
    // The voice is fixed when the comment is queued, not when it is taken out: "avant" keeps siwis
    // despite the later gift, and "après" keeps tom although the donors have been forgotten by
    // now.
    while (auto entry = state.speech_queue().try_next())
        spoken.emplace_back(entry->text, entry->voice.voice);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"marie dit : avant", "siwis"},
        {"Marie dit : après", "tom"},
        {"Zéro dit : rien", "siwis"},
        {"Marie dit : fin", "siwis"},
    };
    EXPECT_EQ(spoken, expected);
    // Default settings leave speech off, and a comment then emits no status at all. The recorder
    // is shared with the first state, hence the count taken just before.
    TtsSettings off;
    auto disabled_record =
        std::make_shared<TtsState>(events.emit(), spawn_audio_thread(), "", "", off);
    TtsState& disabled = *disabled_record;
    const auto before = events.count();
    disabled.on_comment(viewer("Marie", "marie"), "bonjour");
    EXPECT_EQ(events.count(), before);
}

ServerMessage trigger(LiveTrigger::Comment comment) {
    return {ServerMessage::Trigger{LiveTrigger{std::move(comment)}}};
}

TEST(TtsRouting, ServiceMessagesReachTheSpeechService) {
    Events events;
    TtsSettings s = enabled_settings();
    s.voice_rules = {VoiceRule{ViewerGroup::Donor, {}, TtsVoice{"tom", 0, 100, 100}}};
    auto state_record = std::make_shared<TtsState>(events.emit(), spawn_audio_thread(), "", "", s);
    TtsState& state = *state_record;
    // Only the speech route is filled in, and the messages below reach the state through dispatch
    // rather than by direct calls.
    const FrameRoutes routes = make_frame_routes({.speech = state_record});
    const auto route_speech = [&](TtsState&, const ServerMessage& message) {
        routes.dispatch(message);
    };
    auto welcome = std::make_unique<Welcome>();
    welcome->account.username = "Streamer";
    route_speech(state, {ServerMessage::Welcome{std::move(welcome)}});
    route_speech(state, trigger({viewer("Moi", "streamer"), "moi"}));  // the streamer
    GiftTrigger gift;
    gift.user = viewer("Marie", "marie", 7);
    route_speech(state, {ServerMessage::Trigger{LiveTrigger{LiveTrigger::Gift{gift}}}});
    route_speech(state, trigger({viewer("Marie", "marie", 7), "merci"}));
    route_speech(state, {ServerMessage::Trigger{LiveTrigger{LiveTrigger::LiveStart{}}}});
    route_speech(state, trigger({viewer("Marie", "marie", 7), "encore"}));
    // Skipping does not touch waiting entries: both comments still come out below.
    route_speech(state, {ServerMessage::SkipSpeech{}});
    route_speech(state, {ServerMessage::ClearActionQueue{}});  // not the speech service's
    std::vector<std::pair<std::string, std::string>> spoken;
    while (auto entry = state.speech_queue().try_next())
        spoken.emplace_back(entry->text, entry->voice.voice);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Marie dit : merci", "tom"},
        {"Marie dit : encore", "siwis"},
    };
    EXPECT_EQ(spoken, expected);
    // Paused by the controls: the queue empties and comments wait outside it.
    route_speech(state, trigger({viewer("Léo", "leo", 3), "un"}));
    // The second flag is the one that pauses speech.
    route_speech(state, {ServerMessage::Controls{LiveControls{false, true, false}}});
    route_speech(state, trigger({viewer("Léo", "leo", 3), "deux"}));
    EXPECT_EQ(state.status().waiting, 0u);
    route_speech(state, {ServerMessage::Controls{LiveControls{false, false, false}}});
    route_speech(state, trigger({viewer("Léo", "leo", 3), "trois"}));
    // "un" was cleared by the pause and "deux" came during it; neither returns on resume.
    ASSERT_EQ(state.status().queued, std::vector<std::string>{"Léo dit : trois"});
}

TEST(TtsSave, WritesTheNormalisedSettingsAndAnswersThem) {
    TempDir dir;
    Events events;
    // The test never creates the app directory, so saving has to.
    const auto file = dir.path / "app" / "tts.json";
    auto state_record = std::make_shared<TtsState>(events.emit(), spawn_audio_thread(), file,
                                                   dir.path / "tts", enabled_settings());
    TtsState& state = *state_record;
    state.enqueue_speech({"a", {}});
    // Out-of-range values are clamped, 1000 to 300 and 150 to 100, and the absent pitch becomes
    // 100.
    auto saved = save_tts_settings(state, R"({"enabled":true,"rate":1000,"volume":150})");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_NE(TtsSettings_to_json(*saved).find(R"("rate":300,"pitch":100,"volume":100)"),
              std::string::npos);
    EXPECT_EQ(state.settings().rate, 300u);
    EXPECT_EQ(*read_file(file, 1 << 20), TtsSettings_to_pretty_json(state.settings()));
    // Saving with speech still enabled keeps what is queued.
    EXPECT_EQ(state.status().waiting, 1u);
    EXPECT_EQ(load_tts_settings(file), state.settings());
    ASSERT_TRUE(save_tts_settings(state, "{}"));
    EXPECT_EQ(state.status().waiting, 0u);  // speech switched off empties the queue
    // Unlike 150 above, 256 is refused outright instead of being clamped.
    auto invalid = save_tts_settings(state, R"({"volume":256})");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message.rfind("Réglages invalides : ", 0), 0u);
    auto unwritable_record =
        std::make_shared<TtsState>(events.emit(), spawn_audio_thread(), dir.path / "tts.json" / "x",
                                   dir.path, enabled_settings());
    TtsState& unwritable = *unwritable_record;
    // With tts.json a regular file, the path tts.json/x below it cannot be created, which makes
    // the save fail.
    std::ofstream(dir.path / "tts.json") << "pas du json";
    auto failed = save_tts_settings(unwritable, "{}");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message.rfind("Réglages non enregistrés : ", 0), 0u);
    // The rejected "{}" would have switched speech off; a failed write leaves the settings in
    // memory as they were.
    EXPECT_TRUE(unwritable.settings().enabled);
    // A file that is not JSON loads as the normalised defaults.
    EXPECT_EQ(load_tts_settings(dir.path / "tts.json"), normalize_tts_settings({}));
}

}  // namespace
}  // namespace brivol
