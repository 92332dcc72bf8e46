/*
 * Turns sound records into JSON text, one at a time or as a whole list. Every function hands its
 * argument to json::to_json, so the record declarations decide the fields written.
 */
#include "model/sounds.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(SoundFile, SoundProblem, MyinstantsSound)

std::string SoundFile_to_json(const SoundFile& sound) {
    return json::to_json(sound);
}
std::string SoundFiles_to_json(const std::vector<SoundFile>& sounds) {
    return json::to_json(sounds);
}
std::string SoundProblem_to_json(const SoundProblem& problem) {
    return json::to_json(problem);
}
std::string MyinstantsSounds_to_json(const std::vector<MyinstantsSound>& sounds) {
    return json::to_json(sounds);
}

}  // namespace brivol
