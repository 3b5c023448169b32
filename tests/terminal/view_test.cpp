/*
 * Tests the interactive viewer from its parts up to the whole loop. Key handling, picture sizes
 * and status text are checked as plain functions against tables of expected values. The loop then
 * runs on a scripted terminal: the first script entry answers the probe that picks the graphics
 * mode, later ones are keys or quiet reads, and the recorded writes and timeouts show what was
 * drawn and when. Tests that save a picture run in a temporary working directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "terminal/external_tools.h"
#include "terminal/png_reader.h"
#include "terminal/scene_fixtures.h"
#include "terminal/scripted_terminal.h"
#include "terminal/view/apply_key.h"
#include "terminal/view/draw_frame.h"
#include "terminal/view/interactive_loop.h"
#include "terminal/view/picture_save.h"
#include "terminal/view/picture_size.h"
#include "terminal/view/status_text.h"

namespace morvalden::terminal {
namespace {

using testing::ScriptedTerminal;

// The replies decide the graphics mode. A 4 among the device attributes announces sixel and its
// absence leaves block characters; the kitty reply puts an OK to a graphics query before the same
// plain attributes.
const std::string kSixelReply = "\x1b[?62;4c";
const std::string kBlocksReply = "\x1b[?62c";
const std::string kKittyReply = "\x1b_Gi=31;OK\x1b\\\x1b[?62c";

TEST(ApplyKey, KeysAndMouse)
{
    // Cells are 10 by 20 pixels on an 80 by 24 window. The left drag from (40, 12) to (48, 15)
    // covers a tenth of the width and an eighth of the height, matching 0.1 x 270 = 27 and 0.125 x
    // 180 = 22.5 degrees. Pans divide pixels by 400 and by the zoom: 80 / 400 / 2 = 0.1 and 60 /
    // 400 / 2 = 0.075.
    const DragContext context{10, 20, 400.0, 80, 24};
    ViewState base;
    base.azimuth = 10;
    base.elevation = 20;
    base.zoom = 2;
    ViewState dragging = base;
    dragging.dragging = true;
    dragging.last_x = 40;
    dragging.last_y = 12;
    // Takes the state by value, so each expected state is a changed copy and base and dragging
    // stay as they are.
    auto with = [](ViewState s, auto change) {
        change(s);
        return s;
    };
    // Keys turn by 15 degrees and zoom by a factor of 1.25, so a zoom of 2 becomes 2.5 or 1.6.
    // Elevation stops at 90, while azimuth wraps: 170 + 15 = 185 becomes -175, and the left view
    // is -180, not 180. Preset views change only the angles here and ask for a refit; the zoom
    // stays at 2 until the caller acts on it.
    const struct {
        const char* name;
        ViewState before;
        InputEvent event;
        KeyAction action;
        ViewState after;
    } cases[] = {
        {"q quits", base, key_event('q'), KeyAction::quit, base},
        {"ctrl-c quits", base, key_event(3), KeyAction::quit, base},
        {"escape quits", base, key_event(kKeyEscape), KeyAction::quit, base},
        {"plus zooms in", base, key_event('+'), KeyAction::redraw, with(base, [](ViewState& s) { s.zoom = 2.5; })},
        {"equals zooms in", base, key_event('='), KeyAction::redraw, with(base, [](ViewState& s) { s.zoom = 2.5; })},
        {"minus zooms out", base, key_event('-'), KeyAction::redraw, with(base, [](ViewState& s) { s.zoom = 1.6; })},
        {"h turns left", base, key_event('h'), KeyAction::redraw, with(base, [](ViewState& s) { s.azimuth = -5; })},
        {"right arrow", base, key_event(kKeyRight), KeyAction::redraw, with(base, [](ViewState& s) { s.azimuth = 25; })},
        {"k raises", base, key_event('k'), KeyAction::redraw, with(base, [](ViewState& s) { s.elevation = 35; })},
        {"down arrow", base, key_event(kKeyDown), KeyAction::redraw, with(base, [](ViewState& s) { s.elevation = 5; })},
        {"k stops at 90", with(base, [](ViewState& s) { s.elevation = 85; }), key_event('k'), KeyAction::redraw,
         with(base, [](ViewState& s) { s.elevation = 90; })},
        {"l wraps past 180", with(base, [](ViewState& s) { s.azimuth = 170; }), key_event('l'), KeyAction::redraw,
         with(base, [](ViewState& s) { s.azimuth = -175; })},
        {"e toggles edges", base, key_event('e'), KeyAction::redraw, with(base, [](ViewState& s) { s.edges = false; })},
        {"s saves", base, key_event('s'), KeyAction::save, base},
        {"f refits", base, key_event('f'), KeyAction::refit, base},
        {"0 refits", base, key_event('0'), KeyAction::refit, base},
        {"1 is the front view", base, key_event('1'), KeyAction::refit,
         with(base, [](ViewState& s) { s.azimuth = -90, s.elevation = 0; })},
        {"3 is the left view, wrapped", base, key_event('3'), KeyAction::refit,
         with(base, [](ViewState& s) { s.azimuth = -180, s.elevation = 0; })},
        {"other keys do nothing", base, key_event('x'), KeyAction::nothing, base},
        {"wheel up", base, {InputKind::wheel, 1, 0, 0, 0}, KeyAction::redraw,
         with(base, [](ViewState& s) { s.zoom = 2 * 1.15; })},
        {"wheel down", base, {InputKind::wheel, 0, 0, 0, 0}, KeyAction::redraw,
         with(base, [](ViewState& s) { s.zoom = 2 * 0.8695652173913044; })},
        {"press starts a drag", base, {InputKind::press, 0, 0, 40, 12}, KeyAction::nothing, dragging},
        {"release ends it", dragging, {InputKind::release, 0, 0, 0, 0}, KeyAction::nothing,
         with(dragging, [](ViewState& s) { s.dragging = false; })},
        {"drag without a press does nothing", base, {InputKind::drag, 0, 0, 50, 14}, KeyAction::nothing, base},
        {"left drag orbits", dragging, {InputKind::drag, 0, 0, 48, 15}, KeyAction::redraw,
         with(dragging, [](ViewState& s) { s.azimuth = 10 - 27, s.elevation = 20 + 22.5, s.last_x = 48, s.last_y = 15; })},
        {"shift drag pans", dragging, {InputKind::drag, 0, kModifierShift, 48, 15}, KeyAction::redraw,
         with(dragging, [](ViewState& s) { s.pan_x = 0.1, s.pan_y = -0.075, s.last_x = 48, s.last_y = 15; })},
        {"right drag pans", dragging, {InputKind::drag, 2, 0, 44, 12}, KeyAction::redraw,
         with(dragging, [](ViewState& s) { s.pan_x = 0.05, s.last_x = 44; })},
    };
    for (const auto& c : cases) {
        ViewState state = c.before;
        EXPECT_EQ(apply_key(state, c.event, context), c.action) << c.name;
        EXPECT_EQ(state, c.after) << c.name;
    }
}

TEST(PictureSize, ByUseAndMode)
{
    const TerminalProbe sixel{false, {}, 10, 20, GraphicsMode::sixel};
    const TerminalProbe blocks{false, {}, 10, 20, GraphicsMode::blocks};
    const TerminalSize window{false, 0, 0, 80, 24};
    const TerminalSize tiny{false, 0, 0, 1, 1};
    ViewSettings none;
    ViewSettings wide;
    wide.width = 500;
    wide.height = 7;
    // One-shot pictures leave three text rows free: 24 - 3 = 21 rows make 42 half cells or 420
    // pixels. Without a given width, blocks also leave the last column free.
    EXPECT_EQ(one_shot_picture_size(window, blocks, none), (PictureSize{79, 42}));
    // A requested width of 500 is cut to the 80 columns for blocks, but sixel takes it as pixels.
    EXPECT_EQ(one_shot_picture_size(window, blocks, wide), (PictureSize{80, 7}));
    EXPECT_EQ(one_shot_picture_size(window, sixel, none), (PictureSize{800, 420}));
    EXPECT_EQ(one_shot_picture_size(window, sixel, wide), (PictureSize{500, 7}));
    // In a one-cell window nothing remains after the free rows, so minimum sizes apply.
    EXPECT_EQ(one_shot_picture_size(tiny, sixel, none), (PictureSize{10, 80}));
    EXPECT_EQ(one_shot_picture_size(tiny, blocks, none), (PictureSize{1, 2}));
    // The interactive view gives up only the status row, which leaves 23 rows or 46 half cells.
    EXPECT_EQ(interactive_picture_size(window, blocks), (PictureSize{80, 46}));
    EXPECT_EQ(interactive_picture_size(tiny, blocks), (PictureSize{1, 2}));
    // Sixel data comes in bands six pixels high, and the expected heights 450, 12 and 8190 are all
    // multiples of six. 450 also stays below the 23 x 20 = 460 pixels under the status row.
    EXPECT_EQ(interactive_picture_size(window, sixel), (PictureSize{800, 450}));
    EXPECT_EQ(interactive_picture_size(tiny, sixel), (PictureSize{10, 12}));
    // A huge window would ask for 5000 by 19980 pixels; both sides are capped.
    EXPECT_EQ(interactive_picture_size({false, 0, 0, 500, 1000}, sixel), (PictureSize{1400, 8190}));
}

TEST(StatusText, SummaryAndStatusRow)
{
    // An empty title is shown as "model", and -0.4 rounds to 0 without a minus sign.
    EXPECT_EQ(frame_summary("", 1234567, -0.4, 28.5, 2048, GraphicsMode::kitty, 3.6),
              "\x1b[2mmodel \xc2\xb7 1,234,567 triangles \xc2\xb7 az 0 el 29 \xc2\xb7 2 KB kitty \xc2\xb7 4 ms\x1b[0m");
    EXPECT_EQ(group_thousands(999), "999");
    EXPECT_EQ(group_thousands(1000), "1,000");
    const std::string text = status_text(-50, 28, 1.5, 3 * 1024, 12.4, 0.6);
    EXPECT_EQ(text.rfind(" az -50\xc2\xb0 el 28\xc2\xb0 zoom 1.50 \xe2\x94\x82 3 KB, render 12 ms, write 1 ms \xe2\x94\x82 drag orbit", 0), 0u)
        << text;
    // The row fills at most one column less than the width and counts characters, not bytes: the
    // degree sign takes two bytes but one place. Shorter text is padded to the same length, so
    // "ab" at width 6 gets three spaces.
    EXPECT_EQ(status_row("\xc2\xb0" "abcdef", 4), "\x1b[1;1H\x1b[2K\x1b[7m\xc2\xb0" "ab\x1b[0m");  // three characters
    EXPECT_EQ(status_row("ab", 6), "\x1b[1;1H\x1b[2K\x1b[7mab   \x1b[0m");
    EXPECT_EQ(status_row("ab", 1), "\x1b[1;1H\x1b[2K\x1b[7m\x1b[0m");
}

std::unique_ptr<ViewerScene> cube_scene()
{
    auto scene = make_viewer_scene("cube");
    // An ASSERT would not compile here, because it returns without a value and this function has a
    // result.
    EXPECT_FALSE(add_mesh(*scene, testing::split_cube().input()));
    return scene;
}

std::size_t picture_writes(const ScriptedTerminal& t)
{
    // Pictures in the loop start by moving the cursor to row 2, below the status row. The closing
    // frame has no such move and is not counted.
    return static_cast<std::size_t>(std::count_if(t.writes.begin(), t.writes.end(),
                                                  [](const std::string& w) { return w.rfind("\x1b[2;1H", 0) == 0; }));
}

// The loop on a scripted terminal whose reads also drive the loop's clock, so
// that the timing of draft and full frames does not depend on the machine.
ViewOutcome run_view(ScriptedTerminal& terminal, const ViewSettings& settings = {})
{
    const auto scene = cube_scene();
    terminal.scripted_clock = true;
    // The clock reads terminal.now, which only the scripted reads move on. Drawing therefore takes
    // no time on it, however slow the machine.
    return interactive_loop(*scene, settings, terminal, 2, [&terminal] { return terminal.now; });
}

TEST(InteractiveView, WithoutATerminalDrawsOneFrame)
{
    ScriptedTerminal terminal;
    terminal.terminal = false;
    ViewSettings settings;
    settings.zoom = 3;
    settings.azimuth = 12;
    const ViewOutcome outcome = run_view(terminal, settings);
    ASSERT_FALSE(outcome.error);
    // The elevation was not set, so 28 is the default, while the given zoom and azimuth come back
    // unchanged.
    EXPECT_EQ(outcome.camera, (FinalCamera{12, 28, 3}));
    ASSERT_EQ(terminal.writes.size(), 1u);
    EXPECT_EQ(terminal.writes[0].rfind("\x1bP0;1;0q", 0), 0u);  // sixel below the cursor
    EXPECT_NE(terminal.writes[0].find("cube \xc2\xb7 12 triangles \xc2\xb7 az 12 el 28"), std::string::npos);
    // Raw mode must not be touched at all; checking only its final state would miss a switch on
    // and off again.
    EXPECT_EQ(terminal.raw_switches, 0);
}

TEST(InteractiveView, QuitLeavesTheScreenAndPrintsAClosingFrame)
{
    ScriptedTerminal terminal;
    terminal.script = {kSixelReply, "q"};
    const ViewOutcome outcome = run_view(terminal);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.camera, (FinalCamera{-50, 28, 1}));
    EXPECT_FALSE(terminal.raw);
    ASSERT_GE(terminal.writes.size(), 5u);
    // The setup switches to the alternate screen, hides the cursor, clears, and turns on mouse
    // reports.
    EXPECT_EQ(terminal.writes[1], "\x1b[?1049h\x1b[?25l\x1b[2J\x1b[?1002h\x1b[?1006h");  // after the probe
    // The modes are undone in reverse order before the closing frame is written, so that frame
    // lands on the normal screen and stays visible after the view ends.
    EXPECT_EQ(terminal.writes[terminal.writes.size() - 2], "\x1b[?1006l\x1b[?1002l\x1b[?25h\x1b[?1049l");
    EXPECT_NE(terminal.writes.back().find("az -50 el 28"), std::string::npos);
    EXPECT_EQ(picture_writes(terminal), 1u);
}

TEST(InteractiveView, ZoomShowsADraftFirstThenAFullFrame)
{
    ScriptedTerminal terminal;
    // Each empty entry is a quiet read that moves the clock on by its timeout. Enough of them
    // follow the "+" for the full frame to fall due before the "q".
    terminal.script = {kSixelReply, "+", "", "", "", "", "", "", "", "q"};
    const ViewOutcome outcome = run_view(terminal);
    ASSERT_FALSE(outcome.error);
    EXPECT_DOUBLE_EQ(outcome.camera.zoom, 1.25);
    EXPECT_EQ(picture_writes(terminal), 3u);  // first frame, draft, full
    // The probe's reads, the idle wait, the "+", then short polls until the
    // full frame lengthens the wait again.
    std::vector<long> waits;
    for (auto t : terminal.timeouts) waits.push_back(static_cast<long>(t.count()));
    ASSERT_GE(waits.size(), 4u);
    EXPECT_EQ(waits[1], 500);
    EXPECT_EQ(waits[2], 30);
    EXPECT_EQ(waits.back(), 500);
}

TEST(InteractiveView, RefitAndBlocksDrawFullFramesAtOnce)
{
    // Sixel is tried with a refit and blocks with a zoom. Both must give two pictures, the first
    // frame and one full redraw, and never the 30 ms wait that goes with a pending draft.
    for (const std::string& reply : {kSixelReply, kBlocksReply}) {
        ScriptedTerminal terminal;
        terminal.script = {reply, reply == kSixelReply ? "f" : "+", "", "q"};
        ASSERT_FALSE(run_view(terminal).error);
        EXPECT_EQ(picture_writes(terminal), 2u);
        for (auto t : terminal.timeouts) EXPECT_NE(t.count(), 30) << reply;
    }
}

TEST(InteractiveView, PresetsEscapeAndTheReturnedCamera)
{
    ScriptedTerminal terminal;
    // A lone escape byte also begins sequences such as the arrow key's, so a quiet read follows it
    // to mark it as a key of its own.
    terminal.script = {kKittyReply, "+", "1", "\x1b[A", "", "\x1b", ""};
    const ViewOutcome outcome = run_view(terminal);
    ASSERT_FALSE(outcome.error);
    // The preset refitted (zoom back to the fit), then the arrow raised the view.
    EXPECT_EQ(outcome.camera, (FinalCamera{-90, 15, 1}));
    EXPECT_NE(terminal.writes.back().find("az -90 el 15"), std::string::npos);
    EXPECT_NE(terminal.writes[2].find("a=T,f=24"), std::string::npos);  // kitty frames
}

TEST(InteractiveView, ResizeClearsAndRedrawsAtTheNewSize)
{
    ScriptedTerminal terminal;
    terminal.script = {kBlocksReply, "", "", "q"};
    // Read 1 still sees the old window, so the first picture has the old size and the change
    // arrives while the loop is waiting.
    terminal.resize_before_read[2] = {false, 0, 0, 40, 10};  // the probe's read is number 0
    ASSERT_FALSE(run_view(terminal).error);
    // Whole writes are compared, so the setup string, which contains the same clear sequence, does
    // not match. The search skips the first two writes, the probe and that setup.
    const auto clear = std::find(terminal.writes.begin() + 2, terminal.writes.end(), "\x1b[2J");
    ASSERT_NE(clear, terminal.writes.end());
    ASSERT_EQ(picture_writes(terminal), 2u);
    // The redraw has 2 x (10 - 1) = 18 half-cell rows: 9 text rows.
    const std::string& redraw = *std::find_if(clear, terminal.writes.end(),
                                              [](const std::string& w) { return w.rfind("\x1b[2;1H", 0) == 0; });
    // Line breaks stand between rows and not after the last one, so the count starts at 1.
    std::size_t rows = 1;
    for (std::size_t at = 0; (at = redraw.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
    EXPECT_EQ(rows, 9u);
}

TEST(InteractiveView, WriteFailureEndsTheViewAndLeavesRawMode)
{
    ScriptedTerminal terminal;
    terminal.script = {kSixelReply};
    // Writes fail from the very first one, so the loop has to clean up from its earliest stage
    // too.
    terminal.fail_writes = true;
    const ViewOutcome outcome = run_view(terminal);
    EXPECT_EQ(outcome.error, std::optional<std::string>("writing to the terminal failed"));
    EXPECT_FALSE(terminal.raw);
}

// Pictures are saved under a fixed relative name, so each test works in a directory of its own.
// The working directory belongs to the whole process and has to be put back for the tests that
// follow.
class InTempDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = std::filesystem::current_path();
        dir_ = testing::make_temp_dir();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    std::filesystem::path previous_;
    std::string dir_;
};

using SavePicture = InTempDirectory;

TEST_F(SavePicture, SKeyWritesAValidPngOfTheView)
{
    ScriptedTerminal terminal;
    terminal.script = {kSixelReply, "s", "q"};
    ASSERT_FALSE(run_view(terminal).error);
    const auto image = testing::read_png(testing_tools::file_text("morvalden-view.png"));
    ASSERT_TRUE(image.has_value());
    // The same size as the interactive sixel picture for an 80 by 24 window with 10 by 20 pixel
    // cells, so the file matches what is on screen.
    EXPECT_EQ(image->width, 800u);
    EXPECT_EQ(image->height, 450u);
    // pngcheck is an optional second opinion; without it the test still rests on the reader above.
    if (testing_tools::tool_on_path("pngcheck")) {
        EXPECT_EQ(testing_tools::run_tool("pngcheck morvalden-view.png").status, 0);
    }
}

TEST_F(SavePicture, APlantedLinkIsReplacedNotFollowed)
{
    testing::write_file("precious", "keep me");
    ASSERT_EQ(symlink("precious", "morvalden-view.png"), 0);
    EXPECT_EQ(save_file_replacing("morvalden-view.png", "\x89PNG new"), std::nullopt);
    EXPECT_EQ(testing_tools::file_text("precious"), "keep me");
    struct stat info {};
    // lstat looks at the name itself. stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(lstat("morvalden-view.png", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(testing_tools::file_text("morvalden-view.png"), "\x89PNG new");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 2);
}

TEST_F(SavePicture, FailureEndsTheViewWithTheSystemsReason)
{
    std::filesystem::create_directory("morvalden-view.png");
    // The full directory makes the save fail at its last step, after the picture has been written
    // under another name.
    std::filesystem::create_directory("morvalden-view.png/inside");  // rename cannot replace a full directory
    ScriptedTerminal terminal;
    terminal.script = {kSixelReply, "s", "q"};
    const ViewOutcome outcome = run_view(terminal);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->rfind("save: ", 0), 0u) << *outcome.error;
    // The prefix "save: " is six characters long, so anything longer carries a reason after it.
    EXPECT_GT(outcome.error->size(), 6u);
    EXPECT_FALSE(terminal.raw);
    // After an error the last write restores the screen, with no closing frame behind it.
    EXPECT_EQ(terminal.writes.back(), "\x1b[?1006l\x1b[?1002l\x1b[?25h\x1b[?1049l");
    // Only the directory made above remains, so the temporary file is removed on failure as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace morvalden::terminal
