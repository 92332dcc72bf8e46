#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "json/declare.hpp"
#include "model/sounds.hpp"
#include "shell/command.hpp"
#include "sounds/audio.hpp"

namespace brivol {

class ActionsEngine;

// Arguments of sounds_delete.
struct SoundFileArgs {
    std::string file;
};
BRIVOL_RECORD(SoundFileArgs, Strict, file)

// Arguments of sounds_play: a sound of the library and its volume in percent.
struct SoundsPlayArgs {
    std::string file;
    std::uint8_t volume = 100;
};
BRIVOL_RECORD(SoundsPlayArgs, Strict, file, volume)

// Arguments of sounds_check.
struct SoundsCheckArgs {
    std::vector<std::string> files;
};
BRIVOL_RECORD(SoundsCheckArgs, Strict, files)

// Arguments of myinstants_search.
struct MyinstantsSearchArgs {
    std::string query;
};
BRIVOL_RECORD(MyinstantsSearchArgs, Strict, query)

// Arguments of myinstants_preview.
struct MyinstantsUrlArgs {
    std::string url;
};
BRIVOL_RECORD(MyinstantsUrlArgs, Strict, url)

// Arguments of myinstants_add.
struct MyinstantsAddArgs {
    std::string url;
    std::string title;
};
BRIVOL_RECORD(MyinstantsAddArgs, Strict, url, title)

// The gain of a sound-site preview.
inline constexpr float myinstants_preview_gain = 0.8f;

// Plays a preview on the library's output once what that output plays is stopped, so that a
// preview never sounds over the last one; answers once it has started.
asio::awaitable<Result<void>> play_preview(AudioSender output, std::string data, float gain);
asio::awaitable<Result<void>> play_preview(AudioSender output, std::shared_ptr<StoredSound> sound,
                                           float gain);

// Sound library commands on the record "engine" (its sound output, folder and site client).
Result<std::vector<SoundFile>> sounds_list(Invocation& invocation,
                                           std::shared_ptr<ActionsEngine> engine);
Result<void> sounds_delete(Invocation& invocation, std::shared_ptr<ActionsEngine> engine,
                           const SoundFileArgs& args);
Result<void> sounds_stop(Invocation& invocation, std::shared_ptr<ActionsEngine> engine);
// These run on the runtime; files, dialogs and downloads wait on the blocking pool.
asio::awaitable<Result<void>> sounds_play(Invocation invocation,
                                          std::shared_ptr<ActionsEngine> engine,
                                          SoundsPlayArgs args);
asio::awaitable<Result<SoundProblem>> sounds_check(Invocation invocation,
                                                   std::shared_ptr<ActionsEngine> engine,
                                                   SoundsCheckArgs args);
asio::awaitable<Result<std::uint64_t>> sounds_import(Invocation invocation,
                                                     std::shared_ptr<ActionsEngine> engine);
asio::awaitable<Result<std::vector<MyinstantsSound>>> myinstants_search(
    Invocation invocation, std::shared_ptr<ActionsEngine> engine, MyinstantsSearchArgs args);
asio::awaitable<Result<void>> myinstants_preview(Invocation invocation,
                                                 std::shared_ptr<ActionsEngine> engine,
                                                 MyinstantsUrlArgs args);
asio::awaitable<Result<SoundFile>> myinstants_add(Invocation invocation,
                                                  std::shared_ptr<ActionsEngine> engine,
                                                  MyinstantsAddArgs args);

}  // namespace brivol
