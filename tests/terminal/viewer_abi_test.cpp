/*
 * Exercises the viewer's exported C functions, the error guard behind them and the handling of the
 * caller's options struct. The options tests follow a struct through its two crossings: intake
 * copies what the caller's size field covers and normalises it into settings, and write-back
 * returns the final camera under the same size limit. The export tests share the last-error text,
 * which belongs to the calling thread, so the order of calls within a test matters. The rendering
 * tests send standard output to a file and check the bytes of one frame and its summary line.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "morvalden/morvalden_terminal.h"
#include "terminal/abi/export_guard.h"
#include "terminal/abi/view_options.h"
#include "terminal/external_tools.h"
#include "terminal/scene_fixtures.h"

namespace morvalden::terminal {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs `call` with standard output going to a file, and returns what it wrote.
template <class Call>
std::string capture_stdout(Call call)
{
    const std::string path = testing::make_temp_dir() + "/stdout";
    // Text already buffered by stdio must leave before the switch, or a later flush would put it
    // in the file.
    std::fflush(stdout);
    const int saved = dup(1);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    // Descriptor 1 now keeps the file open, so this one is no longer needed.
    close(file);
    call();
    // Standard output is restored before the file is read, so the test framework's own messages go
    // to the usual place again.
    dup2(saved, 1);
    close(saved);
    return testing_tools::file_text(path);
}

// The caller owns the scene and must free it. The tab in the name is deliberate: the summary line
// is expected to show "cubeone". The 36 indices make the 12 triangles that line reports.
MorvaldenViewerScene* new_cube_scene()
{
    MorvaldenViewerScene* scene = morvalden_viewer_scene_new("cube\tone");
    const testing::MeshArrays cube = testing::split_cube();
    EXPECT_TRUE(morvalden_viewer_scene_add_mesh(scene, cube.positions.data(), cube.normals.data(), 24,
                                                cube.indices.data(), 36, nullptr, nullptr));
    return scene;
}

TEST(ViewerExports, IdentityAndLastErrorPerThread)
{
    EXPECT_EQ(morvalden_viewer_abi_version(), 0x10000u);
    EXPECT_STREQ(morvalden_viewer_name(), "morvalden-terminal 0.5.1");
    // Runs before any failure, and shows that a fresh thread reads an empty string rather than
    // null.
    std::thread([] { EXPECT_STREQ(morvalden_viewer_last_error(), ""); }).join();

    EXPECT_FALSE(morvalden_viewer_show(nullptr, nullptr));
    EXPECT_STREQ(morvalden_viewer_last_error(), "show: scene is null");
    std::thread([] {
        EXPECT_STREQ(morvalden_viewer_last_error(), "");
        EXPECT_FALSE(morvalden_viewer_view(nullptr, nullptr, nullptr));
        EXPECT_STREQ(morvalden_viewer_last_error(), "view: scene is null");
    }).join();
    // The other thread's "view" failure has not replaced this thread's message.
    EXPECT_STREQ(morvalden_viewer_last_error(), "show: scene is null");

    // Free, version, name and last error leave the error alone; the others clear it.
    morvalden_viewer_scene_free(nullptr);
    (void)morvalden_viewer_name();
    EXPECT_STREQ(morvalden_viewer_last_error(), "show: scene is null");
    MorvaldenViewerScene* scene = morvalden_viewer_scene_new(nullptr);
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(morvalden_viewer_last_error(), "");
    EXPECT_FALSE(morvalden_viewer_scene_add_mesh(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_STREQ(morvalden_viewer_last_error(), "add_mesh: scene is null");
    EXPECT_FALSE(morvalden_viewer_scene_add_polylines(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_STREQ(morvalden_viewer_last_error(), "add_polylines: scene is null");
    const std::uint32_t indices[] = {0, 1, 5};
    const float positions[9] = {};
    EXPECT_FALSE(morvalden_viewer_scene_add_mesh(scene, positions, nullptr, 3, indices, 3, nullptr, nullptr));
    EXPECT_STREQ(morvalden_viewer_last_error(), "add_mesh: index 5 is past the 3 vertices");
    // With a count of 2 the bad third index, 5, is outside the array as given, so the same data is
    // accepted. The success also clears the error left by the call before.
    EXPECT_TRUE(morvalden_viewer_scene_add_mesh(scene, positions, nullptr, 3, indices, 2, nullptr, nullptr));
    EXPECT_STREQ(morvalden_viewer_last_error(), "");
    morvalden_viewer_scene_free(scene);
}

TEST(ViewerExports, GuardTurnsEveryFailureIntoText)
{
    EXPECT_FALSE(guarded([]() -> bool { throw std::bad_alloc(); }));
    EXPECT_STREQ(morvalden_viewer_last_error(), "morvalden-terminal panicked: out of memory");
    EXPECT_FALSE(guarded([]() -> bool { throw std::runtime_error("index out of range"); }));
    EXPECT_STREQ(morvalden_viewer_last_error(), "morvalden-terminal panicked: index out of range");
    // An int is not a std::exception and carries no text, so it gets the fixed wording.
    EXPECT_FALSE(guarded([]() -> bool { throw 42; }));
    EXPECT_STREQ(morvalden_viewer_last_error(), "morvalden-terminal panicked: unknown panic");
    EXPECT_TRUE(guarded([] { return true; }));

    // A NUL inside a message becomes a space, so the C text is whole.
    set_viewer_last_error("bad", std::string_view("\0name\0", 6));
    // Reading back through a C string would stop at the first NUL, giving just "bad" if the bytes
    // were kept. The explicit length 6 above is what carries both NULs into the call.
    EXPECT_EQ(std::string(morvalden_viewer_last_error()), "bad name ");
}

TEST(ViewOptions, IntakeAndNormalisation)
{
    const ViewSettings defaults = read_view_options(options_intake(nullptr));
    EXPECT_EQ(defaults, ViewSettings{});
    // A size of zero covers no field, so the azimuth set below is ignored.
    MorvaldenViewOptions zero_size{};
    zero_size.azimuth = 10;
    EXPECT_EQ(read_view_options(options_intake(&zero_size)), ViewSettings{});

    MorvaldenViewOptions o{};
    // Sixteen bytes cover size, up_axis and azimuth. Elevation starts at byte 16, so its 34 must
    // not be read.
    o.size = 16;
    o.up_axis = 1;
    o.azimuth = 12;
    o.elevation = 34;
    const ViewSettings sixteen = read_view_options(options_intake(&o));
    EXPECT_EQ(sixteen.azimuth, 12.0);
    EXPECT_EQ(sixteen.elevation, std::nullopt);
    EXPECT_TRUE(sixteen.y_up);

    const struct {
        double zoom;
        double expected;
    } zooms[] = {{0, 1}, {-2, 1}, {kNaN, 1}, {kInf, 1}, {4.9e-324, 4.9e-324}, {2.5, 2.5}};
    for (const auto& z : zooms) {
        MorvaldenViewOptions r{};
        r.size = sizeof r;
        r.zoom = z.zoom;
        EXPECT_EQ(read_view_options(options_intake(&r)).zoom, z.expected) << z.zoom;
    }

    MorvaldenViewOptions full{};
    full.size = sizeof full;
    // Angles that are not finite count as not given, so the expected settings below leave both at
    // their defaults.
    full.azimuth = kInf;
    full.elevation = -kNaN;
    full.width = 100000;
    full.height = 77;
    // The additional bits 6 must change nothing in the settings.
    full.flags = MORVALDEN_VIEW_NO_EDGES | 6;
    // Mode names match whatever their case and surrounding white space, but as whole words:
    // "kitty1" below falls back to automatic.
    full.graphics = " KiTTy\n";
    ViewSettings expected;
    expected.width = 8192;
    expected.height = 77;
    expected.edges = false;
    expected.mode = GraphicsMode::kitty;
    EXPECT_EQ(read_view_options(options_intake(&full)), expected);
    full.graphics = "kitty1";
    EXPECT_EQ(read_view_options(options_intake(&full)).mode, GraphicsMode::automatic);
}

// A size that ends inside the graphics pointer must not splice half a pointer
// (a wild pointer the viewer would then read).
TEST(ViewOptions, ASizeEndingInsideAFieldLeavesThatFieldAlone)
{
    alignas(MorvaldenViewOptions) unsigned char bytes[sizeof(MorvaldenViewOptions)];
    // The fill makes stray copying visible: a byte taken from beyond the size would show up as
    // 0xAB in the result.
    std::memset(bytes, 0xAB, sizeof bytes);
    MorvaldenViewOptions& o = *reinterpret_cast<MorvaldenViewOptions*>(bytes);
    // The graphics pointer takes bytes 48 to 55, so 52 cuts it in half.
    o.size = 52;
    o.flags = 0;
    o.zoom = 3;
    const MorvaldenViewOptions intake = options_intake(&o);
    EXPECT_EQ(intake.graphics, nullptr);
    EXPECT_EQ(intake.zoom, 3.0);
    // The intake copy states the full struct size, not the caller's 52.
    EXPECT_EQ(intake.size, 56u);
    o.size = 20;  // ends inside elevation
    // Elevation takes bytes 16 to 23. Only half is covered, so it stays NaN, the mark of an angle
    // not given.
    EXPECT_TRUE(std::isnan(options_intake(&o).elevation));
}

TEST(ViewOptions, WriteBackCoversWholeFieldsOnly)
{
    MorvaldenViewOptions intake = options_intake(nullptr);
    intake.width = 5;
    const FinalCamera camera{-10, 20, 1.5};

    MorvaldenViewOptions tiny{};
    // Too small even for the size field itself, so nothing may be written.
    tiny.size = 3;
    write_back_options(&tiny, intake, camera);
    EXPECT_EQ(tiny.size, 3u);
    EXPECT_EQ(tiny.azimuth, 0.0);

    const char* mine = "mine";
    MorvaldenViewOptions forty{};
    // Forty bytes end right after height, so the camera and the size in pixels are written, while
    // flags, at byte 40, keeps the caller's 9.
    forty.size = 40;
    forty.flags = 9;
    forty.graphics = mine;
    write_back_options(&forty, intake, camera);
    EXPECT_EQ(forty.size, 40u);
    EXPECT_EQ(forty.azimuth, -10.0);
    EXPECT_EQ(forty.elevation, 20.0);
    EXPECT_EQ(forty.zoom, 1.5);
    EXPECT_EQ(forty.width, 5u);
    EXPECT_EQ(forty.flags, 9u);
    EXPECT_EQ(forty.graphics, mine);

    MorvaldenViewOptions fifty = forty;
    // Fifty bytes cover flags, which takes the intake's 0, but only two bytes of the graphics
    // pointer.
    fifty.size = 50;
    write_back_options(&fifty, intake, camera);
    EXPECT_EQ(fifty.graphics, mine);  // not half of the intake's null
    EXPECT_EQ(fifty.flags, 0u);
    EXPECT_EQ(fifty.size, 50u);

    write_back_options(nullptr, intake, camera);
}

TEST(ViewerExports, ShowWithoutATerminalWritesOneFrameAndItsSummary)
{
    MorvaldenViewerScene* scene = new_cube_scene();
    MorvaldenViewOptions o{};
    o.size = sizeof o;
    // NaN leaves both angles to the viewer, which reports its defaults in the summary as az -50 el
    // 28.
    o.azimuth = kNaN;
    o.elevation = kNaN;
    o.width = 30;
    o.height = 10;
    o.graphics = "blocks";
    bool ok = false;
    const std::string out = capture_stdout([&] { ok = morvalden_viewer_show(scene, &o); });
    EXPECT_TRUE(ok) << morvalden_viewer_last_error();
    // A reverse search limited to position 0 finds a match only at the very start, so this tests
    // the prefix.
    EXPECT_EQ(out.rfind("\x1b[38;2;", 0), 0u);
    EXPECT_NE(out.find("\x1b[2mcubeone \xc2\xb7 12 triangles \xc2\xb7 az -50 el 28 \xc2\xb7 "), std::string::npos);
    EXPECT_NE(out.find(" KB blocks \xc2\xb7 "), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), "\x1b[0m\r\n");

    // Without a mode named, no terminal means sixel.
    o.graphics = nullptr;
    const std::string sixel = capture_stdout([&] { ok = morvalden_viewer_show(scene, &o); });
    EXPECT_TRUE(ok);
    // The last two numbers are the image's width and height, as asked for in the options.
    EXPECT_EQ(sixel.rfind("\x1bP0;1;0q\"1;1;30;10", 0), 0u);
    morvalden_viewer_scene_free(scene);
}

TEST(ViewerExports, ViewWithoutATerminalDrawsOnceAndReturnsTheStartingCamera)
{
    MorvaldenViewerScene* scene = new_cube_scene();
    MorvaldenViewOptions o{};
    o.size = sizeof o;
    o.azimuth = 30;
    o.elevation = kNaN;
    o.zoom = 2;
    o.width = 20;
    o.height = 20;
    bool ok = false;
    // The same struct serves as input and output, so the starting options are overwritten by the
    // final camera.
    const std::string out = capture_stdout([&] { ok = morvalden_viewer_view(scene, &o, &o); });
    ASSERT_TRUE(ok) << morvalden_viewer_last_error();
    EXPECT_NE(out.find("az 30 el 28"), std::string::npos);
    EXPECT_EQ(o.azimuth, 30.0);
    // The NaN passed in comes back as the default angle actually drawn.
    EXPECT_EQ(o.elevation, 28.0);
    EXPECT_EQ(o.zoom, 2.0);
    EXPECT_EQ(o.size, 56u);
    morvalden_viewer_scene_free(scene);
}

}  // namespace
}  // namespace morvalden::terminal
