#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "rules/speech.hpp"

namespace brivol {

// A child process with its standard input and output as pipes (standard error discarded).
// Releasing the guard ends the process and waits for it.
class ChildGuard {
public:
    ChildGuard() = default;
    ChildGuard(ChildGuard&& other) noexcept;
    ChildGuard& operator=(ChildGuard&& other) noexcept;
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard() { release(); }

    // Starts argv[0] with `argv`, no shell, in the folder `cwd`. The error is the system's text.
    static Result<ChildGuard> start(const std::vector<std::string>& argv,
                                    const std::filesystem::path& cwd);

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The whole of `data` to the child's input; false when it cannot take it.
    bool write_all(std::string_view data);
    // One line of the child's output with its line feed, or what is left before the end of the
    // stream; none on a read failure or an end before a single byte.
    std::optional<std::string> read_line();
    // Ends the process (killed), closes its input, waits for it without a limit, closes all.
    void release();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
};

// The speech folder's layout.
std::filesystem::path engine_exe_path(const std::filesystem::path& speech_folder);
std::filesystem::path model_path(const std::filesystem::path& speech_folder,
                                 std::string_view model);
std::filesystem::path model_config_path(const std::filesystem::path& speech_folder,
                                        std::string_view model);
// The speech engine, the model and its description all exist as files.
bool voice_installed(const std::filesystem::path& speech_folder, std::string_view model);

// The speech engine kept running across sentences of one model, speaker and length scale.
struct SpeechEngineSlot {
    struct Running {
        ChildGuard process;
        std::string model;
        std::uint32_t speaker = 0;
        double length_scale = 1.0;
    };
    std::mutex mutex;  // held for a whole sentence
    std::optional<Running> running;
};

// The length scale as the speech engine's command line carries it: three decimals.
std::string length_scale_text(double length_scale);

// The speech engine's command line for one model, speaker and length scale.
std::vector<std::string> speech_engine_command_line(const std::filesystem::path& speech_folder,
                                                    std::string_view model, std::uint32_t speaker,
                                                    double length_scale);

// Speaks `text` into WAV data with the speech engine in `slot` (started or replaced as needed),
// then changes its pitch. Blocks for the whole sentence: run it on the blocking pool.
Result<std::string> synthesize(SpeechEngineSlot& slot, const std::filesystem::path& speech_folder,
                               const VoiceEntry& entry, std::uint32_t speaker, double length_scale,
                               double pitch_factor, std::string_view text);

// Changes the pitch of WAV data in place by rewriting its sample and byte rates.
void apply_pitch(std::string& wav, double pitch_factor);

// What a voice choice gives the speech engine and the playback.
struct VoiceParameters {
    const VoiceEntry* entry = nullptr;
    std::uint32_t speaker = 0;
    double pitch_factor = 1.0;
    double length_scale = 1.0;
};
VoiceParameters voice_parameters(const TtsVoice& voice);

}  // namespace brivol
