/*
 * Checks how the terminal's answers are turned into a graphics mode, a cell size and a background
 * colour. The first tests feed reply text straight to the parsing functions. The later ones run
 * query_terminal and leave_view_screen on a ScriptedTerminal, which hands out prepared replies and
 * records writes, timeouts and raw mode switches. The mode can also come from the caller or from
 * an environment variable, and the order of precedence between these is part of what is tested.
 */
#include <gtest/gtest.h>

#include "terminal/scripted_terminal.h"
#include "terminal/term/graphics_mode.h"
#include "terminal/term/reply_numbers.h"
#include "terminal/term/terminal_probe.h"

namespace morvalden::terminal {
namespace {

using namespace std::string_literals;
using testing::ScriptedTerminal;

constexpr GraphicsMode kAuto = GraphicsMode::automatic;

TEST(ReplyFields, FirstPrefixAndNumbers)
{
    // The field is the text between the first prefix and the next terminator, so the later answer
    // is not looked at. A missing terminator or prefix gives none.
    EXPECT_EQ(find_reply_field("x\x1b[?62;4c\x1b[?1c", "\x1b[?", 'c'), "62;4");
    EXPECT_EQ(find_reply_field("\x1b[?62;4", "\x1b[?", 'c'), std::nullopt);
    EXPECT_EQ(find_reply_field("62;4c", "\x1b[?", 'c'), std::nullopt);
    EXPECT_EQ(collect_reply_numbers("62;x;4;"), (std::vector<std::uint32_t>{62, 4}));
    // Parts that are not whole numbers within 32 bits are dropped without spoiling the rest: a
    // leading plus is accepted, while -1, 4294967296 and 1.5 vanish.
    EXPECT_EQ(collect_reply_numbers("+7;-1;4294967295;4294967296;1.5;"), (std::vector<std::uint32_t>{7, 4294967295u}));
}

TEST(ProbeReplies, ModeCellAndBackground)
{
    const TerminalSize no_pixels{false, 0, 0, 80, 24};
    const TerminalSize pixels{true, 800, 600, 80, 24};
    const TerminalSize no_height{true, 800, 0, 80, 24};
    // Expected values are the background flag and colour, the cell's width and height, and the
    // mode. Without usable sizes the cell is 10 x 20. A window of 800 x 600 pixels with 80 x 24
    // cells gives 800 / 80 = 10 by 600 / 24 = 25. Size replies name the height first, so 6;18;9
    // means 9 wide and 18 high. A one- or two-digit colour component is taken as its plain value:
    // f becomes 15, not 255.
    const struct {
        const char* name;
        std::string replies;
        TerminalSize size;
        GraphicsMode requested;
        TerminalProbe expected;
    } cases[] = {
        {"nothing", "", no_pixels, kAuto, {false, {}, 10, 20, GraphicsMode::blocks}},
        {"sixel from the device attributes", "\x1b[?62;4;22c", no_pixels, kAuto, {false, {}, 10, 20, GraphicsMode::sixel}},
        {"kitty wins", "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c", no_pixels, kAuto, {false, {}, 10, 20, GraphicsMode::kitty}},
        {"a requested mode stays", "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c", no_pixels, GraphicsMode::blocks,
         {false, {}, 10, 20, GraphicsMode::blocks}},
        {"cell from the window", "\x1b[?1c", pixels, kAuto, {false, {}, 10, 25, GraphicsMode::blocks}},
        {"window without a height has no pixels", "", no_height, kAuto, {false, {}, 10, 20, GraphicsMode::blocks}},
        {"cell reply", "\x1b[6;18;9t", no_pixels, kAuto, {false, {}, 9, 18, GraphicsMode::blocks}},
        {"cell reply of height 0 falls through to the text area", "\x1b[6;0;9t\x1b[4;600;800t", no_pixels, kAuto,
         {false, {}, 10, 25, GraphicsMode::blocks}},
        {"background", "\x1b]11;rgb:ffff/8000/0000\x1b\\", no_pixels, kAuto,
         {true, {255, 128, 0}, 10, 20, GraphicsMode::blocks}},
        {"short components and a BEL", "\x1b]11;rgb:f/80/0a\x07\x1b[?4c", no_pixels, kAuto,
         {true, {15, 128, 10}, 10, 20, GraphicsMode::sixel}},
        {"two components", "\x1b]11;rgb:ffff/8000\x1b\\", no_pixels, kAuto, {false, {}, 10, 20, GraphicsMode::blocks}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_probe_replies(c.replies, c.size, c.requested), c.expected) << c.name;
    }
}

TEST(QueryTerminal, WithoutATerminalNothingIsWritten)
{
    ScriptedTerminal terminal;
    terminal.terminal = false;
    // With no terminal to ask, automatic becomes sixel, whereas a terminal that stays silent gets
    // blocks.
    EXPECT_EQ(query_terminal(terminal, kAuto).mode, GraphicsMode::sixel);
    EXPECT_EQ(query_terminal(terminal, GraphicsMode::kitty).mode, GraphicsMode::kitty);
    EXPECT_TRUE(terminal.writes.empty());
    EXPECT_EQ(terminal.raw_switches, 0);
}

TEST(QueryTerminal, StopsAtTheDeviceAttributesAndLeavesRawMode)
{
    ScriptedTerminal terminal;
    terminal.size = {false, 0, 0, 80, 24};
    // The device attributes are split over two reads, so the replies must be joined before they
    // are searched. The fourth piece has to stay in the script, because the attributes end the
    // wait.
    terminal.script = {"\x1b[6;16;8t", "\x1b]11;rgb:1010/2020/3030\x1b\\\x1b[?6", "2;4c", "never read"};
    const TerminalProbe probe = query_terminal(terminal, kAuto);
    EXPECT_EQ(probe, (TerminalProbe{true, {16, 32, 48}, 8, 16, GraphicsMode::sixel}));
    ASSERT_EQ(terminal.writes.size(), 1u);
    EXPECT_EQ(terminal.writes[0], kProbeText);
    EXPECT_EQ(kProbeText.size(), 56u);
    EXPECT_EQ(terminal.script.size(), 1u);
    EXPECT_FALSE(terminal.raw);
    // One switch on and one off.
    EXPECT_EQ(terminal.raw_switches, 2);
}

TEST(QueryTerminal, SilentTerminalGetsBlocksAfterOneSecond)
{
    ScriptedTerminal terminal;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(query_terminal(terminal, kAuto).mode, GraphicsMode::blocks);
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    for (auto t : terminal.timeouts) EXPECT_EQ(t, std::chrono::milliseconds(50));
}

TEST(GraphicsModeNames, TrimmedCaseInsensitiveAndTheEnvironment)
{
    EXPECT_EQ(parse_graphics_mode(" \tKiTTy\n"), GraphicsMode::kitty);
    EXPECT_EQ(parse_graphics_mode("\xc2\xa0sixel\xe3\x80\x80"), GraphicsMode::sixel);  // no-break and ideographic spaces
    EXPECT_EQ(parse_graphics_mode("blocks"), GraphicsMode::blocks);
    EXPECT_EQ(parse_graphics_mode("kitty1"), kAuto);
    EXPECT_EQ(parse_graphics_mode(""), kAuto);

    setenv("MORVALDEN_TERMINAL_GRAPHICS", " Blocks ", 1);
    EXPECT_EQ(graphics_mode_from_env(kAuto), GraphicsMode::blocks);
    // The variable is consulted only when the caller asks for automatic.
    EXPECT_EQ(graphics_mode_from_env(GraphicsMode::kitty), GraphicsMode::kitty);  // a named mode wins
    // A byte that is not valid UTF-8 makes the value count as unset instead of being trimmed away.
    setenv("MORVALDEN_TERMINAL_GRAPHICS", "blocks\xff", 1);
    EXPECT_EQ(graphics_mode_from_env(kAuto), kAuto);
    unsetenv("MORVALDEN_TERMINAL_GRAPHICS");
    EXPECT_EQ(graphics_mode_from_env(kAuto), kAuto);
}

TEST(LeaveViewScreen, WritesTheLeaveSequenceAndEndsRawMode)
{
    ScriptedTerminal terminal;
    terminal.raw = true;
    leave_view_screen(terminal);
    ASSERT_EQ(terminal.writes.size(), 1u);
    // Turns mouse reporting off (1006 and 1002), shows the cursor (25) and leaves the alternate
    // screen (1049).
    EXPECT_EQ(terminal.writes[0], "\x1b[?1006l\x1b[?1002l\x1b[?25h\x1b[?1049l");
    EXPECT_EQ(terminal.writes[0].size(), 30u);
    EXPECT_FALSE(terminal.raw);
    terminal.raw = true;
    // Raw mode must end even when the sequence cannot be written, or the shell would be left
    // without echo and line editing.
    terminal.fail_writes = true;
    leave_view_screen(terminal);
    EXPECT_FALSE(terminal.raw);
}

}  // namespace
}  // namespace morvalden::terminal
