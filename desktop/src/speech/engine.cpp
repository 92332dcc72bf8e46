/*
 * Turns text into WAV data by driving a speech program as a child process over two pipes.
 * synthesize holds the slot's mutex for the whole sentence and reuses the running child when
 * model, speaker and length scale match, otherwise it ends that child and starts another. A
 * sentence goes out as one JSON line, and one line read back tells that the WAV file can be read.
 * Speed is fixed when the child starts, pitch is applied afterwards in the WAV header, and
 * voice_parameters balances the two. A failed write or answer drops the child, so the next
 * sentence starts a new one.
 */
#include "speech/engine.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "json/json.hpp"
#include "platform/files.hpp"
#include "text.hpp"

namespace brivol {
namespace {

constexpr std::size_t read_chunk = 8192;
// Far above any spoken sentence; the speech engine's output is not read past it.
constexpr std::size_t max_wav_size = std::size_t{512} << 20;

std::string system_text(int error) {
    return std::generic_category().message(error);
}

// The descriptor becomes -1, so a second call does nothing; release relies on this for the input.
void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A write to a dead speech engine answers EPIPE instead of ending the program.
void ignore_sigpipe() {
    // The initializer runs once, even when several threads arrive together, and the setting holds
    // for the whole program.
    static const bool done = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

constexpr std::string_view stopped_text = "La voix s'est arrêtée. Réessaie.";

// Little-endian: bytes 22 56 00 00 (hex) give 0x5622, which is 22050. The cast keeps bytes above
// 127 from spreading their sign into the higher bits. The caller must make sure that at + 4 lies
// within the data.
std::uint32_t read_u32(const std::string& data, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
}

void write_u32(std::string& data, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Clamped before the cast, because converting a double outside the 32-bit range is undefined.
// Halves round away from zero: 22050 by 1.25 is 27562.5 and gives 27563.
std::uint32_t scaled(std::uint32_t value, double factor) {
    const double r = std::round(static_cast<double>(value) * factor);
    return r <= 0 ? 0 : r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}

}  // namespace

// The source is left with -1 everywhere, so its destructor neither kills the child nor closes the
// pipes now held here.
ChildGuard::ChildGuard(ChildGuard&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      buffered_(std::move(other.buffered_)) {}

ChildGuard& ChildGuard::operator=(ChildGuard&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended first, otherwise its process and pipes would be lost. The
        // self-check keeps an assignment to itself from killing its own child.
        release();
        pid_ = std::exchange(other.pid_, -1);
        input_ = std::exchange(other.input_, -1);
        output_ = std::exchange(other.output_, -1);
        buffered_ = std::move(other.buffered_);
    }
    return *this;
}

Result<ChildGuard> ChildGuard::start(const std::vector<std::string>& argv,
                                     const std::filesystem::path& cwd) {
    ignore_sigpipe();
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other children; an inherited write end would hide the
    // end of the stream from the reader. The dup2 copies on 0 and 1 do not carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return Error{system_text(errno)};
    if (::pipe2(out, O_CLOEXEC) != 0) {
        // Saved at once, since the two closes may overwrite errno.
        const int error = errno;
        ::close(in[0]);
        ::close(in[1]);
        return Error{system_text(error)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The folder changes before the program is executed, so a relative argv[0] would be looked up
    // from `cwd`; synthesize passes an absolute path.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with SIGPIPE at its default and no signal blocked.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags both sets are ignored, and the child would inherit the ignored SIGPIPE,
    // which survives exec.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // Returns the error number itself instead of setting errno.
    const int error = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed by now in both cases. With out[1] still open here, read_line
    // would wait forever after the child's death.
    if (error != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return Error{system_text(error)};
    }
    ChildGuard child;
    child.pid_ = pid;
    child.input_ = in[1];
    child.output_ = out[0];
    return child;
}

bool ChildGuard::write_all(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(input_, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Serves buffered bytes before reading more, and keeps what follows the line feed for the next
// call: "a\nb" returns "a\n" and leaves "b".
std::optional<std::string> ChildGuard::read_line() {
    for (;;) {
        if (auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end + 1);
            buffered_.erase(0, end + 1);
            return line;
        }
        char chunk[read_chunk];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0) {
            if (buffered_.empty())
                return std::nullopt;
            return std::exchange(buffered_, {});
        }
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

// The kill comes first, so the wait ends even if the child was busy, and the wait leaves no
// zombie. Every field is reset, so a further call or the destructor finds nothing to do.
void ChildGuard::release() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        close_fd(input_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    close_fd(input_);
    close_fd(output_);
    std::string().swap(buffered_);
}

std::filesystem::path engine_exe_path(const std::filesystem::path& speech_folder) {
    return speech_folder / "engine" / "piper" / "piper";
}

std::filesystem::path model_path(const std::filesystem::path& speech_folder,
                                 std::string_view model) {
    return speech_folder / "voices" / (std::string(model) + ".onnx");
}

std::filesystem::path model_config_path(const std::filesystem::path& speech_folder,
                                        std::string_view model) {
    return speech_folder / "voices" / (std::string(model) + ".onnx.json");
}

bool voice_installed(const std::filesystem::path& speech_folder, std::string_view model) {
    std::error_code ec;
    // The error-code overload does not throw: a path that cannot be examined counts as not
    // installed.
    for (const auto& path : {engine_exe_path(speech_folder), model_path(speech_folder, model),
                             model_config_path(speech_folder, model)}) {
        if (!std::filesystem::is_regular_file(path, ec) || ec)
            return false;
    }
    return true;
}

std::string length_scale_text(double length_scale) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", length_scale);
    return text;
}

// Model, speaker and length scale are fixed for the life of the process, which is why synthesize
// compares these three before reusing it.
std::vector<std::string> speech_engine_command_line(const std::filesystem::path& speech_folder,
                                                    std::string_view model, std::uint32_t speaker,
                                                    double length_scale) {
    return {engine_exe_path(speech_folder).string(),
            "--model",
            model_path(speech_folder, model).string(),
            "--speaker",
            std::to_string(speaker),
            "--length_scale",
            length_scale_text(length_scale),
            "--json-input",
            "--quiet"};
}

VoiceParameters voice_parameters(const TtsVoice& voice) {
    VoiceParameters p;
    // An unknown id falls back to the first catalogue entry, so the catalogue must not be empty.
    p.entry = find_voice_entry(voice.voice);
    if (!p.entry)
        p.entry = &voice_catalogue().front();
    // The reader counts only for entries that let one be picked, capped at 124; otherwise the
    // entry's own speaker is used.
    p.speaker =
        p.entry->pick_reader ? std::min<std::uint32_t>(voice.reader, 124) : p.entry->speaker;
    const double rate = std::clamp<std::uint32_t>(voice.rate, 50, 300) / 100.0;
    p.pitch_factor = std::clamp<std::uint32_t>(voice.pitch, 50, 150) / 100.0;
    // Raising the pitch also shortens playback, so the speech is stretched by the same factor
    // beforehand. Rate 150 and pitch 120 give 1.2 / 1.5 = 0.8; played 1.2 times faster, that lasts
    // 0.667, which is 1 / 1.5 as asked.
    p.length_scale = p.pitch_factor / rate;
    return p;
}

Result<std::string> synthesize(SpeechEngineSlot& slot, const std::filesystem::path& speech_folder,
                               const VoiceEntry& entry, std::uint32_t speaker, double length_scale,
                               double pitch_factor, std::string_view text) {
    // uninstall_voice takes the same mutex, so the model cannot be removed between the check below
    // and the end of the sentence.
    std::lock_guard lock(slot.mutex);
    if (!voice_installed(speech_folder, entry.model))
        return Error{"La voix « " + std::string(entry.name) +
                     " » n'est pas installée : installe-la dans Lecture vocale."};
    auto& running = slot.running;
    // Exact comparison works because equal settings give the same double. Pitch counts through the
    // length scale: going from 100 to 120 at the same rate starts a new child.
    const bool reusable = running && running->model == entry.model && running->speaker == speaker &&
                          running->length_scale == length_scale;
    if (!reusable) {
        // Ended before the new start, so a failure below leaves the slot empty rather than with
        // the wrong voice.
        running.reset();
        std::error_code ec;
        std::filesystem::create_directories(speech_folder / "spoken", ec);
        if (ec)
            return Error{"Dossier de la voix impossible à créer : " + ec.message()};
        const auto program = std::filesystem::absolute(engine_exe_path(speech_folder), ec);
        auto command =
            speech_engine_command_line(speech_folder, entry.model, speaker, length_scale);
        command.front() = program.string();
        auto started = ChildGuard::start(command, program.parent_path());
        if (!started)
            return Error{"La voix n'a pas pu démarrer (" + started.error().message + ")."};
        running.emplace(SpeechEngineSlot::Running{std::move(*started), std::string(entry.model),
                                                  speaker, length_scale});
    }
    // The process id keeps two running copies of the program apart; within one, the mutex lets a
    // single name serve for each sentence.
    const auto output = speech_folder / "spoken" / (std::to_string(::getpid()) + ".wav");
    std::string line;
    {
        json::Writer w(line);
        w.begin_object();
        w.key("output_file");
        w.string(output.string());
        w.key("text");
        w.string(text);
        w.end_object();
    }
    // Ends the request. JSON escapes line feeds inside the text, so several lines of text still
    // make one request.
    line.push_back('\n');
    if (!running->process.write_all(line)) {
        running.reset();
        return Error{std::string(stopped_text)};
    }
    // Blocks until the child answers. The line's content is only checked to be UTF-8; its arrival
    // is what matters.
    const auto answer = running->process.read_line();
    if (!answer || !is_utf8(*answer)) {
        running.reset();
        return Error{std::string(stopped_text)};
    }
    // A failure here keeps the child, since it did answer and can take the next sentence.
    auto wav = read_file(output, max_wav_size);
    if (!wav)
        return Error{"La voix n'a rien produit."};
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    apply_pitch(*wav, pitch_factor);
    return wav;
}

void apply_pitch(std::string& wav, double pitch_factor) {
    // Data that is too short or not RIFF/WAVE, and a factor within 0.001 of 1, leave the bytes
    // unchanged.
    if (wav.size() < 12 || std::fabs(pitch_factor - 1.0) < 0.001 ||
        std::memcmp(wav.data(), "RIFF", 4) != 0 || wav.size() < 20 ||
        std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
        return;
    // Offsets in 64 bits: a chunk size near 4 GiB cannot wrap the walk around.
    std::uint64_t at = 12;
    const std::uint64_t size = wav.size();
    while (at + 8 <= size) {
        const std::uint64_t chunk = read_u32(wav, at + 4);
        // Sample rate and byte rate sit 12 and 16 bytes after the chunk's start, and the size
        // check covers both. At 1.2, a rate of 22050 becomes 26460: the same samples play faster
        // and higher.
        if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && at + 24 <= size) {
            write_u32(wav, at + 12, scaled(read_u32(wav, at + 12), pitch_factor));
            write_u32(wav, at + 16, scaled(read_u32(wav, at + 16), pitch_factor));
            return;
        }
        // Chunks are padded to an even length: one of 7 bytes advances by 8 + 7 + 1 = 16.
        at += 8 + chunk + (chunk % 2);
    }
}

}  // namespace brivol
