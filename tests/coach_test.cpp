#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <sys/stat.h>

#include "app/startup.hpp"
#include "coach.hpp"
#include "platform/files.hpp"
#include "shell/headless_host.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

// A started headless program whose application-data folder is in a temporary folder.
struct Program {
    Program() : shell(AppContext{compiled_config(), nullptr}, dir.path) {
        install_app(shell);
        EXPECT_TRUE(shell.host().start());
    }
    std::filesystem::path placement_file() const {
        return dir.path / "com.brivol.app" / "coach-window.json";
    }
    void save(std::string_view text) { std::ofstream(placement_file(), std::ios::binary) << text; }
    Answer call(std::string name, json::BufferedValue args = json::Object{}) {
        return wait(shell.call(std::move(name), std::move(args)));
    }
    TempDir dir;
    HeadlessShell shell;
};

const Answer null_answer{true, "null"};

std::string read(const std::filesystem::path& path) {
    return read_file(path, 4096).value();
}

}  // namespace

TEST(Coach, PlacementReadsLeniently) {
    struct Case {
        std::string text;
        Placement placement;
    };
    const Case cases[] = {
        {R"({"x":100.0,"y":100.0,"width":200.0,"height":100.0})", {100, 100, 200, 100}},
        {R"( { "height" : 3 , "width":4,"y":-2,"x":1.5 } )", {1.5, -2, 4, 3}},
        {R"({"x":1,"y":2,"width":3,"height":4,"extra":{"a":[1,2]},"more":"text"})", {1, 2, 3, 4}},
        {"[100, 100, 500, 200]", {100, 100, 500, 200}},
        {"\n[1e2,-5,0.5,7]\n", {100, -5, 0.5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto placement = parse_placement(c.text);
        ASSERT_TRUE(placement) << placement.error().message;
        EXPECT_EQ(*placement, c.placement);
    }
}

TEST(Coach, PlacementRejectsBadFiles) {
    const std::string cases[] = {
        R"({"x":1,"y":2,"width":3})",
        R"({"x":1,"x":1,"y":2,"width":3,"height":4})",
        R"({"x":"1","y":2,"width":3,"height":4})",
        R"({"x":null,"y":2,"width":3,"height":4})",
        R"({"x":1,"y":2,"width":3,"height":4} x)",
        R"({"x":1,"y":2,"width":3,"height":4}{})",
        "[1,2,3]",
        "[1,2,3,4,5]",
        "[1,2,\"3\",4]",
        "[1e400,2,3,4]",
        "[1,2,3,-1e400]",
        "42",
        "",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_placement(text));
    }
}

TEST(Coach, PlacementWritesOneLine) {
    struct Case {
        Placement placement;
        std::string text;
    };
    const Case cases[] = {
        {{100, 100, 440, 170}, R"({"x":100.0,"y":100.0,"width":440.0,"height":170.0})"},
        {{-40, 0.5, 320.25, 120}, R"({"x":-40.0,"y":0.5,"width":320.25,"height":120.0})"},
        {{1280.0 / 1.5, 0.1, 1, 2}, R"({"x":853.3333333333334,"y":0.1,"width":1.0,"height":2.0})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placement_to_json(c.placement), c.text);
        EXPECT_EQ(parse_placement(c.text).value(), c.placement);
    }
}

TEST(Coach, ProbePointMustLieOnAMonitor) {
    const std::vector<Monitor> single = {{0, 0, 1920, 1080, 1.0}};
    const std::vector<Monitor> scaled = {{1920, 0, 2560, 1440, 1.5}};
    struct Case {
        double x, y;
        std::vector<Monitor> monitors;
        bool valid;
    };
    const Case cases[] = {
        {100, 100, single, true},
        {-40, 0, single, true},    // probe at the left edge
        {1880, 0, single, false},  // probe at 1920, past the right edge
        {1879.5, 0, single, true},
        {0, -20, single, true},
        {0, 1060, single, false},
        {0, 0, {}, false},
        {1240, 0, scaled, true},  // probe at 1280, the monitor's logical left edge
        {1239, 0, scaled, false},
        {2946, 939, scaled, true},   // probe at 2986, 959
        {2947, 0, scaled, false},    // probe at 2987 > 2986.67
        {1300, 940, scaled, false},  // probe at 960, the logical bottom edge
        {3000, 0, {{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 1.5}}, false},
        {2000, 0, {{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 1.5}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(placement_on_monitors({c.x, c.y, 440, 170}, c.monitors), c.valid);
        EXPECT_EQ(placement_on_monitors({c.x, c.y, 2000, 200}, c.monitors), c.valid);
    }
}

TEST(Coach, WindowAttributes) {
    const WindowSpec centred = coach_window_spec(std::nullopt);
    EXPECT_EQ(centred.label, "coach");
    EXPECT_EQ(centred.url, "index.html");
    EXPECT_EQ(centred.title, "Coach Brivol");
    EXPECT_TRUE(centred.center);
    EXPECT_FALSE(centred.position);
    EXPECT_EQ(centred.width, 440);
    EXPECT_EQ(centred.height, 170);
    EXPECT_EQ(centred.min_width, 320);
    EXPECT_EQ(centred.min_height, 120);
    EXPECT_FALSE(centred.decorations);
    EXPECT_TRUE(centred.always_on_top);
    EXPECT_FALSE(centred.shadow);
    EXPECT_TRUE(centred.resizable);
    EXPECT_TRUE(centred.focus);

    const WindowSpec placed = coach_window_spec(Placement{100, 100, 200, 100});
    EXPECT_FALSE(placed.center);
    EXPECT_EQ(placed.position, (LogicalPosition{100, 100}));
    EXPECT_EQ(placed.width, 320);
    EXPECT_EQ(placed.height, 120);
    EXPECT_EQ(coach_window_spec(Placement{1, 2, 500, 300}).width, 500);
}

TEST(Coach, OpenUsesAValidPlacementOnly) {
    struct Case {
        std::string file;  // empty: no file
        PhysicalPosition position;
        PhysicalSize size;
    };
    const Case cases[] = {
        {"", {740, 455}, {440, 170}},
        {R"({"x":100,"y":100,"width":200,"height":100})", {100, 100}, {320, 120}},
        {R"({"x":10,"y":20,"width":600,"height":300})", {10, 20}, {600, 300}},
        {R"({"x":5000,"y":100,"width":600,"height":300})", {740, 455}, {440, 170}},
        {R"({"x":10,"y":20,"width":600})", {740, 455}, {440, 170}},
        {"not json", {740, 455}, {440, 170}},
        // Only the probe point decides: a size larger than the monitor opens as saved, one past
        // what a window side holds is capped.
        {R"({"x":100,"y":100,"width":2000,"height":200})", {100, 100}, {2000, 200}},
        {R"({"x":10,"y":20,"width":30000,"height":30000})", {10, 20}, {30000, 30000}},
        {R"({"x":10,"y":20,"width":1e308,"height":300})", {10, 20}, {32767, 300}},
        {R"({"x":10,"y":20,"width":600,"height":1e308})", {10, 20}, {600, 32767}},
        {R"({"x":-1e308,"y":20,"width":600,"height":300})", {740, 455}, {440, 170}},
        {R"({"x":10,"y":20,"width":1920,"height":1080})", {10, 20}, {1920, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Program program;
        if (!c.file.empty())
            program.save(c.file);
        EXPECT_EQ(program.call("coach_window_open"), null_answer);
        auto window = program.shell.host().window("coach");
        ASSERT_TRUE(window);
        EXPECT_EQ(window->position, c.position);
        EXPECT_EQ(window->size, c.size);
        EXPECT_TRUE(window->settings.always_on_top);
        EXPECT_TRUE(window->focused);
        EXPECT_EQ(program.call("coach_window_is_open"), (Answer{true, "true"}));
    }
}

TEST(Coach, OpenWithoutMonitorsIsCentredDefault) {
    Program program;
    program.save(R"({"x":10,"y":20,"width":600,"height":300})");
    program.shell.host().set_monitors_fail(true);
    EXPECT_EQ(program.call("coach_window_open"), null_answer);
    EXPECT_EQ(program.shell.host().window("coach")->size, (PhysicalSize{440, 170}));
    EXPECT_TRUE(program.shell.host().window("coach")->settings.center);
}

TEST(Coach, OpenAgainRestoresWithoutReadingTheFile) {
    Program program;
    EXPECT_EQ(program.call("coach_window_open"), null_answer);
    program.shell.host().user_minimize("coach", true);
    program.shell.host().on_loop([&] { return program.shell.host().set_focus("main"); });
    program.save(R"({"x":10,"y":20,"width":600,"height":300})");
    EXPECT_EQ(program.call("coach_window_open"), null_answer);
    auto window = program.shell.host().window("coach");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->focused);
    EXPECT_EQ(window->size, (PhysicalSize{440, 170}));
    EXPECT_EQ(program.shell.host().window_labels(), (std::vector<std::string>{"coach", "main"}));
}

TEST(Coach, MovesAndResizesAreSaved) {
    Program program;
    program.shell.host().set_monitors({{0, 0, 3840, 2160, 2.0}});
    EXPECT_EQ(program.call("coach_window_open"), null_answer);
    EXPECT_FALSE(std::filesystem::exists(program.placement_file()));

    program.shell.host().user_move("coach", {201, -40});
    EXPECT_EQ(read(program.placement_file()),
              R"({"x":100.5,"y":-20.0,"width":440.0,"height":170.0})");
    program.shell.host().user_resize("coach", {1000, 500});
    EXPECT_EQ(read(program.placement_file()),
              R"({"x":100.5,"y":-20.0,"width":500.0,"height":250.0})");

    struct stat info {};
    ASSERT_EQ(::lstat(program.placement_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // written like the channel secret

    program.shell.host().user_minimize("coach", true);
    program.shell.host().user_move("coach", {0, 0});
    EXPECT_EQ(read(program.placement_file()),
              R"({"x":100.5,"y":-20.0,"width":500.0,"height":250.0})");
}

TEST(Coach, PlacementIsWrittenOverALinkNotThroughIt) {
    Program program;
    const auto elsewhere = program.dir.path / "elsewhere";
    std::ofstream(elsewhere) << "keep";
    std::filesystem::create_symlink(elsewhere, program.placement_file());
    EXPECT_EQ(program.call("coach_window_open"), null_answer);
    program.shell.host().user_move("coach", {100, 50});
    EXPECT_FALSE(std::filesystem::is_symlink(program.placement_file()));
    EXPECT_EQ(read(program.placement_file()),
              R"({"x":100.0,"y":50.0,"width":440.0,"height":170.0})");
    EXPECT_EQ(read(elsewhere), "keep");
}

TEST(Coach, Opacity) {
    struct Case {
        json::BufferedValue percent;
        std::uint8_t alpha;
    };
    const Case cases[] = {{0u, 51},    {20u, 51},   {50u, 127},        {99u, 252},
                          {100u, 255}, {150u, 255}, {4294967295u, 255}};
    Program program;
    EXPECT_EQ(program.call("coach_window_open"), null_answer);
    for (const auto& c : cases) {
        SCOPED_TRACE(json::to_text(c.percent));
        EXPECT_EQ(program.call("coach_window_opacity", json::Object{{"percent", c.percent}}),
                  null_answer);
        EXPECT_EQ(program.shell.host().window("coach")->alpha, c.alpha);
    }
}

TEST(Coach, OpacityArgumentErrors) {
    const std::string start = "\"invalid args `percent` for command `coach_window_opacity`: ";
    struct Case {
        json::Object args;
        std::string error;
    };
    const Case cases[] = {
        {{}, start + "command coach_window_opacity missing required key percent\""},
        {{{"percent", -1}}, start + "invalid value: integer `-1`, expected u32\""},
        {{{"percent", 50.5}}, start + "invalid type: floating point `50.5`, expected u32\""},
        {{{"percent", 4294967296u}}, start + "invalid value: integer `4294967296`, expected u32\""},
        {{{"percent", "50"}}, start + "invalid type: string \\\"50\\\", expected u32\""},
        {{{"percent", nullptr}}, start + "invalid type: null, expected u32\""},
    };
    Program program;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(program.call("coach_window_opacity", c.args), (Answer{false, c.error}));
    }
    // Without a coach window a valid call changes nothing and answers null.
    EXPECT_EQ(program.call("coach_window_opacity", json::Object{{"percent", 50}}), null_answer);
    EXPECT_FALSE(program.shell.host().window("coach"));
}

TEST(Coach, CloseAndIsOpen) {
    Program program;
    EXPECT_EQ(program.call("coach_window_is_open"), (Answer{true, "false"}));
    EXPECT_EQ(program.call("coach_window_close"), null_answer);
    EXPECT_EQ(program.call("coach_window_open"), null_answer);
    EXPECT_EQ(program.call("coach_window_is_open"), (Answer{true, "true"}));
    EXPECT_EQ(program.call("coach_window_close"), null_answer);
    EXPECT_EQ(program.call("coach_window_is_open"), (Answer{true, "false"}));
    EXPECT_FALSE(program.shell.host().loop_ended());
    // A closed window's opacity is gone: a new one opens opaque.
    EXPECT_EQ(program.call("coach_window_open"), null_answer);
    EXPECT_EQ(program.shell.host().window("coach")->alpha, 255);
}

TEST(Coach, ClosingMainDestroysCoach) {
    Program program;
    EXPECT_EQ(program.call("coach_window_open"), null_answer);
    program.shell.host().user_close("main");
    EXPECT_TRUE(program.shell.host().window_labels().empty());
    EXPECT_TRUE(program.shell.host().loop_ended());
    EXPECT_EQ(program.shell.run(), 0);
}

TEST(Coach, OpenFailureIsReported) {
    Program program;
    program.shell.host().set_create_failure("the display is gone");
    EXPECT_EQ(program.call("coach_window_open"),
              (Answer{false, "\"La fenêtre du coach n'a pas pu s'ouvrir : the display is gone\""}));
    EXPECT_EQ(program.call("coach_window_is_open"), (Answer{true, "false"}));
}
