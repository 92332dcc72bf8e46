// The build and run scripts on a first build, in a tree of their own: the project's files linked
// in, a build folder that does not exist yet, the npm registry unreachable and npm's cache empty.
// The package installation stands aside: it would reach the Debian archive.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/http_fake.hpp"
#include "support/processes.hpp"
#include "support/support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brivol::testing_support::FakeHttpServer;
using brivol::testing_support::read_until_end;
using brivol::testing_support::TempDir;

using ScriptRun = brivol::testing_support::ChildOutput;  // stdout and stderr together

// `bash script args...`, `extra` added to the environment (an empty value unsets the variable).
ScriptRun run_script(const fs::path& script, std::vector<std::string> args,
                     const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!extra.contains(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : extra)
        if (!value.empty())
            env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string bash = "/bin/bash";
    std::string path = script.string();
    std::vector<char*> argv{bash.data(), path.data()};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    return read_until_end(out[0], pid);
}

// Whether anything under `folder` is a compiled object.
bool compiled_anything(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".o")
            return true;
    return false;
}

TEST(BuildScripts, OfflineFirstBuildStopsBeforeCompilingAndSaysWhy) {
    TempDir tree;
    const fs::path source = BRIVOL_SOURCE_DIR;
    for (const auto& entry : fs::directory_iterator(source)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with("build") && name != ".git" && name != "scripts")
            fs::create_symlink(entry.path(), tree.path / name);
    }
    fs::create_directory(tree.path / "scripts");
    for (const auto& entry : fs::directory_iterator(source / "scripts"))
        if (entry.path().filename() != "install.sh")
            fs::create_symlink(entry.path(), tree.path / "scripts" / entry.path().filename());
    std::ofstream(tree.path / "scripts" / "install.sh") << "#!/bin/sh\nexit 0\n";
    fs::permissions(tree.path / "scripts" / "install.sh", fs::perms(0755));
    unsigned short port = 0;
    {
        FakeHttpServer gone;
        port = gone.port();
    }
    const std::map<std::string, std::string> offline = {
        {"npm_config_registry", "http://127.0.0.1:" + std::to_string(port) + "/"},
        {"npm_config_cache", (tree.path / "npm-cache").string()},
        {"DISPLAY", ":0"},
    };

    // The program needs the fonts: the run stops at them, before any compile, with npm's reason,
    // and says that the program was not built.
    const auto run = run_script(tree.path / "scripts" / "run.sh", {}, offline);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.output;
    EXPECT_NE(run.output.find("Les polices de l’interface n’ont pas pu être installées par npm"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Le programme n'a pas été construit (" + tree.path.string() +
                              "/build/desktop/brivol manque) : voir les messages ci-dessus."),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(compiled_anything(tree.path / "build"));

    // What does not need the fonts still builds.
    const auto icons =
        run_script(tree.path / "scripts" / "build.sh", {"--target", "brivol_icons"}, offline);
    EXPECT_TRUE(WIFEXITED(icons.status) && WEXITSTATUS(icons.status) == 0) << icons.output;
    EXPECT_TRUE(fs::exists(tree.path / "build" / "desktop" / "config" / "icons" / "32x32.png"));
    EXPECT_FALSE(fs::exists(tree.path / "build" / "ui-npm" / "installed.stamp"));
}

// Without a display, the run says so before it builds anything.
TEST(BuildScripts, RunWithoutADisplaySaysWhatToDo) {
    const fs::path script = fs::path(BRIVOL_SOURCE_DIR) / "scripts" / "run.sh";
    const auto run = run_script(script, {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.output;
    EXPECT_TRUE(
        run.output.starts_with("Aucun écran : lancez le programme dans une session "
                               "graphique, ou sur une machine sans écran avec :\n    "
                               "xvfb-run -a bash " +
                               script.string() + "\n"))
        << run.output;
}

}  // namespace
