// A stand-in for the speech engine: takes the engine's command line, answers one line per JSON
// input line after speaking the text with espeak-ng into the requested file. Every start and
// every input line is appended to "calls.log" beside the program. Texts that steer it:
// "exit" (ends without answering), "skip" (answers without writing), "invalid" (answers bytes
// that are not UTF-8).

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "json/json.hpp"

extern char** environ;

int main(int argc, char** argv) {
    const auto log_path = std::filesystem::path(argv[0]).parent_path() / "calls.log";
    // Even writing to a file, espeak-ng opens a PulseAudio client, which would make a runtime
    // folder in TMPDIR and link it from ~/.config/pulse: it goes beside the program instead.
    ::setenv("PULSE_RUNTIME_PATH", (log_path.parent_path() / "pulse").c_str(), 1);
    const auto log = [&](const std::string& line) {
        std::ofstream(log_path, std::ios::app) << line << "\n";
    };
    std::string start =
        "start " + std::to_string(::getpid()) + " cwd=" + std::filesystem::current_path().string();
    for (int i = 1; i < argc; ++i) start += " " + std::string(argv[i]);
    log(start);
    std::string line;
    while (std::getline(std::cin, line)) {
        log("line " + std::to_string(::getpid()) + " " + line);
        auto value = brivol::json::parse(line);
        if (!value || !value->find("text") || !value->find("output_file"))
            return 2;
        const std::string text = value->find("text")->as_string();
        const std::string output = value->find("output_file")->as_string();
        if (text == "exit")
            return 0;
        if (text == "invalid") {
            std::cout << "\xff\xfe\n" << std::flush;
            continue;
        }
        if (text != "skip") {
            std::vector<std::string> args = {"espeak-ng", "-v", "fr", "-w", output, text};
            std::vector<char*> raw;
            for (auto& a : args) raw.push_back(a.data());
            raw.push_back(nullptr);
            pid_t pid = -1;
            if (::posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, raw.data(), environ) != 0)
                return 3;
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        std::cout << output << "\n" << std::flush;
    }
    return 0;
}
