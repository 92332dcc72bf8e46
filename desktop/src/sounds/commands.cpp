/*
 * Carries out the sound commands: listing, playing, checking, importing and deleting library
 * sounds, and searching, previewing and adding sounds of a site. Each command turns its engine
 * into a library pointer that keeps the engine alive, then leaves the work to the library, audio
 * and site functions. Whole-file reads, the file dialog and network requests go to the slow pool
 * in a lambda holding its own library pointer, and the coroutine resumes with the result. Commands
 * that change the folder clear the output's cache once the attempt is over.
 */
#include "sounds/commands.hpp"

#include <algorithm>
#include <memory>

#include "actions/engine.hpp"
#include "async/pool.hpp"
#include "json/record.hpp"
#include "sounds/audio.hpp"
#include "sounds/library.hpp"
#include "sounds/site.hpp"

namespace brivol {

BRIVOL_COMPILE(SoundFileArgs, SoundsPlayArgs, SoundsCheckArgs, MyinstantsSearchArgs,
               MyinstantsUrlArgs, MyinstantsAddArgs)

namespace {

// The engine's sound library, sharing the engine's ownership.
std::shared_ptr<const SoundLibrary> library(std::shared_ptr<ActionsEngine> engine) {
    // Taken before the move below, which leaves `engine` null. The returned pointer aims at the
    // library but counts on the engine's control block, so a pool job holding it keeps the whole
    // engine alive.
    const SoundLibrary* sounds = &engine->sounds();
    return {std::move(engine), sounds};
}

// The library changed: the output plays nothing it kept from before.
void forget_kept_sounds(const SoundLibrary& sounds) {
    // An output may have no cache, and then there is nothing to drop.
    if (SoundCache* cache = sounds.output.cache())
        cache->clear();
}

}  // namespace

asio::awaitable<Result<void>> play_preview(AudioSender output, std::string data, float gain) {
    // No coroutine here: the stop happens as soon as play_preview is called, before the returned
    // awaitable is awaited.
    stop_sounds(output);
    return play_sound(std::move(output), std::move(data), gain, false);
}

asio::awaitable<Result<void>> play_preview(AudioSender output, std::shared_ptr<StoredSound> sound,
                                           float gain) {
    stop_sounds(output);
    return play_sound(std::move(output), std::move(sound), gain, false);
}

Result<std::vector<SoundFile>> sounds_list(Invocation&, std::shared_ptr<ActionsEngine> engine) {
    const auto sounds = library(std::move(engine));
    // A folder that cannot be opened gives an empty list, not an error.
    return list_sounds(sounds->folder);
}

Result<void> sounds_delete(Invocation&, std::shared_ptr<ActionsEngine> engine,
                           const SoundFileArgs& args) {
    const auto sounds = library(std::move(engine));
    auto deleted = delete_sound(sounds->folder, args.file);
    // Cleared whatever the outcome; the deletion's own result is still what the caller gets.
    forget_kept_sounds(*sounds);
    return deleted;
}

Result<void> sounds_stop(Invocation&, std::shared_ptr<ActionsEngine> engine) {
    const auto sounds = library(std::move(engine));
    stop_sounds(sounds->output);
    return {};
}

asio::awaitable<Result<void>> sounds_play(Invocation invocation,
                                          std::shared_ptr<ActionsEngine> engine,
                                          SoundsPlayArgs args) {
    const auto sounds = library(std::move(engine));
    // Null when the output has no cache, the name is not valid, the file is gone or its attributes
    // no longer match a kept sound. The last three cases are told apart only by the read below,
    // which returns the error if there is one.
    auto sound = kept_sound(*sounds, args.file);
    if (!sound) {
        auto reading = on_slow_pool(
            invocation.shell().runtime(), job_stopped_text,
            [sounds, file = args.file] { return read_library_sound(sounds->folder, file); });
        auto data = co_await std::move(reading);  // g++ 12 rule 1
        if (!data)
            co_return data.error();
        sound = std::move(*data);
    }
    // The volume is a byte, so it can hold up to 255: 50 gives a gain of 0.5, while 100 and 200
    // both give 1.0.
    const float gain = static_cast<float>(std::min<int>(args.volume, 100)) / 100.0f;
    auto playing = play_preview(sounds->output, std::move(sound), gain);
    co_return co_await std::move(playing);
}

asio::awaitable<Result<SoundProblem>> sounds_check(Invocation invocation,
                                                   std::shared_ptr<ActionsEngine> engine,
                                                   SoundsCheckArgs args) {
    const auto sounds = library(std::move(engine));
    auto checking = on_slow_pool(invocation.shell().runtime(), job_stopped_text,
                                 [sounds, files = std::move(args.files)]() -> Result<SoundProblem> {
                                     // Missing and unreadable files are part of a successful
                                     // answer, not errors; the lambda's declared return type wraps
                                     // the plain SoundProblem into a Result.
                                     return check_sounds(sounds->folder, files);
                                 });
    co_return co_await std::move(checking);  // g++ 12 rule 1
}

asio::awaitable<Result<std::uint64_t>> sounds_import(Invocation invocation,
                                                     std::shared_ptr<ActionsEngine> engine) {
    const auto sounds = library(std::move(engine));
    Shell* shell = &invocation.shell();
    auto importing = on_slow_pool(
        invocation.shell().runtime(), job_stopped_text, [shell, sounds]() -> Result<std::uint64_t> {
            OpenDialog dialog{"Importer des sons", {{"Sons", {"mp3", "wav", "ogg", "flac"}}}, true};
            auto chosen = shell->host().open_file_dialog(dialog);
            if (!chosen)
                return chosen.error();
            // Files without a sound extension are skipped and not counted. The first copy that
            // fails ends the import, but the files copied before it stay in the folder.
            auto copied = import_sounds(sounds->folder, *chosen);
            if (!copied)
                return copied.error();
            return static_cast<std::uint64_t>(*copied);
        });
    auto done = co_await std::move(importing);  // g++ 12 rule 1
    // Done on failure too, since a failed import may already have added some files.
    forget_kept_sounds(*sounds);
    co_return done;
}

asio::awaitable<Result<std::vector<MyinstantsSound>>> myinstants_search(
    Invocation invocation, std::shared_ptr<ActionsEngine> engine, MyinstantsSearchArgs args) {
    const auto sounds = library(std::move(engine));
    auto searching = on_slow_pool(
        invocation.shell().runtime(), job_stopped_text, [sounds, query = std::move(args.query)] {
            return brivol::myinstants_search(*sounds->site, myinstants_base, query);
        });
    co_return co_await std::move(searching);  // g++ 12 rule 1
}

namespace {

// The sound at `url` of the site, downloaded on the slow pool.
asio::awaitable<Result<std::string>> download(Invocation& invocation,
                                              std::shared_ptr<const SoundLibrary> sounds,
                                              std::string url) {
    // `invocation` is only a reference: both callers keep the object in their own coroutine frame
    // and await this download before they finish.
    auto fetching =
        on_slow_pool(invocation.shell().runtime(), job_stopped_text,
                     [sounds = std::move(sounds), url = std::move(url)] {
                         return myinstants_download(*sounds->site, myinstants_base, url);
                     });
    co_return co_await std::move(fetching);  // g++ 12 rule 1
}

}  // namespace

asio::awaitable<Result<void>> myinstants_preview(Invocation invocation,
                                                 std::shared_ptr<ActionsEngine> engine,
                                                 MyinstantsUrlArgs args) {
    const auto sounds = library(std::move(engine));
    auto fetching = download(invocation, sounds, std::move(args.url));
    Result<std::string> data = co_await std::move(fetching);
    if (!data)
        co_return data.error();
    // The bytes go straight from memory to the output; a preview writes nothing to the library
    // folder.
    auto playing = play_preview(sounds->output, std::move(*data), myinstants_preview_gain);
    co_return co_await std::move(playing);
}

asio::awaitable<Result<SoundFile>> myinstants_add(Invocation invocation,
                                                  std::shared_ptr<ActionsEngine> engine,
                                                  MyinstantsAddArgs args) {
    const auto sounds = library(std::move(engine));
    // Read from the URL before the next line moves it away.
    const std::string extension = myinstants_extension(args.url);
    auto fetching = download(invocation, sounds, std::move(args.url));
    Result<std::string> data = co_await std::move(fetching);
    if (!data)
        co_return data.error();
    auto storing = on_slow_pool(invocation.shell().runtime(), job_stopped_text,
                                [sounds, data = std::move(*data), title = std::move(args.title),
                                 extension]() -> Result<SoundFile> {
                                    // Probed before anything is written, so a download that cannot
                                    // be decoded never becomes a file of the library.
                                    if (auto readable = probe_sound(data); !readable)
                                        return readable.error();
                                    // A title already taken gets a numbered name, such as "title
                                    // (2)", so the returned SoundFile may differ from the title
                                    // asked for.
                                    return store_sound(sounds->folder, title, extension, data);
                                });
    auto done = co_await std::move(storing);  // g++ 12 rule 1
    forget_kept_sounds(*sounds);
    co_return done;
}

}  // namespace brivol
