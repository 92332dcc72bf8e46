#pragma once

#include "json/declare.hpp"

#include <string>
#include <vector>

namespace brivol {

// One sound of the library: its whole file name and the name shown (the stem).
struct SoundFile {
    std::string file;
    std::string name;
    bool operator==(const SoundFile&) const = default;
};
BRIVOL_RECORD(SoundFile, Strict, file, name)

// The problems sounds_check found among the files it was given.
struct SoundProblem {
    std::vector<std::string> missing;
    std::vector<std::string> unreadable;
    bool operator==(const SoundProblem&) const = default;
};
BRIVOL_RECORD(SoundProblem, Strict, missing, unreadable)

// One search result of the sound site.
struct MyinstantsSound {
    std::string title;
    std::string url;
    bool operator==(const MyinstantsSound&) const = default;
};
BRIVOL_RECORD(MyinstantsSound, Strict, title, url)

std::string SoundFile_to_json(const SoundFile& sound);
std::string SoundFiles_to_json(const std::vector<SoundFile>& sounds);
std::string SoundProblem_to_json(const SoundProblem& problem);
std::string MyinstantsSounds_to_json(const std::vector<MyinstantsSound>& sounds);

}  // namespace brivol
