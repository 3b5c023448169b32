/*
 * Feeds raw terminal bytes to parse_input_events and compares the key and mouse events it returns.
 * The parser appends nothing for unfinished input but leaves those bytes in the caller's pending
 * string, so the tests check that string after a call as well as the events. Single reads are
 * covered by a table, and sequences cut at awkward places by passing one pending string through
 * several calls.
 */
#include <gtest/gtest.h>

#include "terminal/term/input_events.h"

namespace morvalden::terminal {
namespace {

InputEvent press(std::uint8_t button, std::uint8_t modifiers, std::uint32_t x, std::uint32_t y)
{
    return {InputKind::press, button, modifiers, x, y};
}
// Modifiers are fixed at 0, so a drag with a key held needs an event built by hand.
InputEvent drag(std::uint8_t button, std::uint32_t x, std::uint32_t y) { return {InputKind::drag, button, 0, x, y}; }
// The direction takes the button's place, and the position stays 0 even when the report carries
// one.
InputEvent wheel(std::uint8_t up) { return {InputKind::wheel, up, 0, 0, 0}; }
InputEvent release(std::uint8_t low_byte) { return {InputKind::release, low_byte, 0, 0, 0}; }

TEST(InputEvents, OneReadEach)
{
    // In SGR mouse reports the first number is a sum: 32 marks motion, 4 is shift and 64 the
    // wheel, so 34 is a drag with button 2. A final m means release, except for the wheel, where
    // 65 with m still scrolls down.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<InputEvent> events;
        std::string pending;
    } cases[] = {
        {"plain keys and controls", "q\x03\r", {key_event('q'), key_event(3), key_event(13)}, ""},
        {"two-byte character", "\xc3\xa9", {key_event(0xE9)}, ""},
        {"lone ESC waits", "\x1b", {}, "\x1b"},
        {"ESC then a letter is Escape and the letter", "\x1bx", {key_event(kKeyEscape), key_event('x')}, ""},
        {"CSI and SS3 arrows, with or without modifiers", "\x1b[A\x1bOB\x1b[1;5C\x1b[D",
         {key_event(kKeyUp), key_event(kKeyDown), key_event(kKeyRight), key_event(kKeyLeft)}, ""},
        {"SGR arrows", "\x1b[<A", {key_event(kKeyUp)}, ""},
        {"press", "\x1b[<0;10;5M", {press(0, 0, 10, 5)}, ""},
        {"drag", "\x1b[<32;11;5M", {drag(0, 11, 5)}, ""},
        {"shift press, right press, right drag", "\x1b[<4;1;2M\x1b[<2;3;4M\x1b[<34;5;6M",
         {press(0, 4, 1, 2), press(2, 0, 3, 4), drag(2, 5, 6)}, ""},
        {"wheel up and down", "\x1b[<64;1;1M\x1b[<65;1;1m", {wheel(1), wheel(0)}, ""},
        {"release", "\x1b[<0;10;5m", {release(0)}, ""},
        {"reports with two numbers or another final are consumed", "\x1b[<0;10M\x1b[<0;1;2Zq", {key_event('q')}, ""},
        {"report split before its final byte", "\x1b[<0;10;5", {}, "\x1b[<0;10;5"},
        {"background reply ended by BEL, then a key", "\x1b]11;rgb:0000/0000/0000\x07q", {key_event('q')}, ""},
        {"OSC and APC ended by ESC backslash", "\x1b]11;x\x1b\\\x1b_Gi=31;OK\x1b\\k", {key_event('k')}, ""},
        {"OSC cut short by an arrow", "\x1b]11;rgb\x1b[A", {key_event(kKeyUp)}, ""},
        {"unfinished control string", "\x1bPq#0", {}, "\x1bPq#0"},
        {"CSI with a final ~ gives nothing", "\x1b[2~", {}, ""},
        {"invalid bytes dropped one at a time", "\xff\x80z", {key_event('z')}, ""},
        {"incomplete character waits", "a\xe2\x96", {key_event('a')}, "\xe2\x96"},
    };
    for (const auto& c : cases) {
        // Each case starts with nothing pending, so leftovers of one cannot change the next.
        std::string pending;
        EXPECT_EQ(parse_input_events(pending, c.bytes), c.events) << c.name;
        EXPECT_EQ(pending, c.pending) << c.name;
    }
}

// One pending string serves all the calls, and each step relies on what the one before left in it.
TEST(InputEvents, SequencesSplitAcrossReads)
{
    std::string pending;
    EXPECT_TRUE(parse_input_events(pending, "\xc3").empty());
    EXPECT_EQ(pending, "\xc3");
    EXPECT_EQ(parse_input_events(pending, "\xa9"), (std::vector<InputEvent>{key_event(0xE9)}));
    EXPECT_TRUE(pending.empty());

    // The cut falls inside a number: "1" and "2" must join to column 12, and the x after the
    // report still comes out as a key.
    EXPECT_TRUE(parse_input_events(pending, "\x1b[<0;1").empty());
    EXPECT_TRUE(parse_input_events(pending, "2;7").empty());
    EXPECT_EQ(parse_input_events(pending, "Mx"), (std::vector<InputEvent>{press(0, 0, 12, 7), key_event('x')}));
    EXPECT_TRUE(pending.empty());
}

// Skipped fields leave no gap or zero, so 12, the fourth field, becomes the second result.
TEST(InputEvents, EventNumbersSkipWhatIsNotANumber)
{
    EXPECT_EQ(collect_event_numbers("0;x;;12"), (std::vector<std::uint32_t>{0, 12}));
}

}  // namespace
}  // namespace morvalden::terminal
