/*
 * Feeds indexed frames to the sixel, kitty, half-block and PNG encoders and checks the bytes that
 * come out. Tiny hand-made frames are compared with exact strings, while rendered and noise frames
 * are decoded again and compared with frame_to_rgb, which is itself checked against literal bytes.
 * The kitty and tiny PNG checks undo the encoding in process; the sixel round trip and the
 * pngcheck run need an outside program and skip without it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "terminal/encode/blocks_encoder.h"
#include "terminal/encode/kitty_encoder.h"
#include "terminal/encode/png_encoder.h"
#include "terminal/encode/sixel_encoder.h"
#include "terminal/external_tools.h"
#include "terminal/png_reader.h"
#include "terminal/raster/render_scene.h"
#include "terminal/scene_fixtures.h"

namespace morvalden::terminal {
namespace {

using namespace std::string_literals;

// Pixels are palette indices in row order. The caller must pass width * height of them, each from
// 0 to 3, because nothing here checks.
IndexedFrame small_frame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels)
{
    IndexedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels = std::move(pixels);
    // Entry 3 makes rounding visible in sixel percentages: 1, 128 and 2 of 255 are 0.39, 50.2 and
    // 0.78 percent, which the golden string expects as 0;50;1.
    frame.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {1, 128, 2}};
    return frame;
}

// A shaded, outlined cube: many palette entries, as the terminal sees them.
IndexedFrame cube_frame(std::uint32_t width, std::uint32_t height)
{
    ViewerScene scene;
    const float blue[] = {0.3f, 0.5f, 0.9f};
    // EXPECT, not ASSERT: a fatal assertion returns without a value, so it does not compile in a
    // function that returns a frame.
    EXPECT_FALSE(add_mesh(scene, testing::split_cube().input(blue)));
    RenderView view;
    return render_scene(scene, view, width, height, 2);
}

// Noise that deflate cannot shrink much: many escape sequences' worth.
IndexedFrame noise_frame(std::uint32_t width, std::uint32_t height)
{
    IndexedFrame frame;
    frame.width = width;
    frame.height = height;
    // Red equals the index, so no two entries are the same colour and a wrong index shows up in
    // the RGB comparison, even though green wraps past 255.
    for (int i = 0; i < 256; ++i) frame.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), 9});
    std::uint32_t state = 12345;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. The fixed seed gives the same frame on every run.
        frame.pixels.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    return frame;
}

// Packs four characters into 24 bits and writes up to three bytes, one fewer for each '='. "QUI="
// gives 16, 20, 8 and padding, so 0x414200, of which "AB" is kept. Input is not validated: an
// unknown character counts as 63 and an incomplete last group is dropped.
std::string decode_base64(const std::string& text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : 63;
    };
    std::string out;
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        const int v = (value(text[i]) << 18) | (value(text[i + 1]) << 12) |
                      (text[i + 2] == '=' ? 0 : value(text[i + 2]) << 6) | (text[i + 3] == '=' ? 0 : value(text[i + 3]));
        out.push_back(static_cast<char>(v >> 16));
        if (text[i + 2] != '=') out.push_back(static_cast<char>((v >> 8) & 255));
        if (text[i + 3] != '=') out.push_back(static_cast<char>(v & 255));
    }
    return out;
}

TEST(FrameToRgb, ExpandsIndicesAndRefusesIndicesOutsideThePalette)
{
    IndexedFrame frame;
    frame.width = 2;
    frame.height = 1;
    frame.pixels = {0, 1};
    frame.palette = {{1, 2, 3}, {24, 24, 28}};
    EXPECT_EQ(frame_to_rgb(frame), (std::vector<std::uint8_t>{1, 2, 3, 24, 24, 28}));
    // The palette has two entries, so 2 is the first index out of range.
    frame.pixels[1] = 2;
    EXPECT_THROW(frame_to_rgb(frame), InternalError);
    EXPECT_THROW(encode_sixel(frame, false), InternalError);
}

// A sixel character is 63 plus a bit mask of six rows, top row in bit 0. Seven set rows therefore
// give 63 + 63 = '~' for the first band, then '-' and 63 + 1 = '@' for the second. '$' returns to
// the start of the band for the next colour, and '?' is an empty column.
TEST(SixelEncoder, GoldenStrings)
{
    const std::string start = "\x1bP0;1;0q\"1;1;";
    const std::string end = "\x1b\\";
    const struct {
        const char* name;
        IndexedFrame frame;
        bool skip_background;
        std::string expected;
    } cases[] = {
        {"background skipped", small_frame(1, 1, {0}), true, start + "1;1" + end},
        {"three columns written out", small_frame(3, 1, {1, 1, 1}), true, start + "3;1#1;2;100;0;0#1@@@" + end},
        {"four columns run-coded", small_frame(4, 1, {1, 1, 1, 1}), true, start + "4;1#1;2;100;0;0#1!4@" + end},
        {"seven rows are two bands", small_frame(1, 7, {1, 1, 1, 1, 1, 1, 1}), true,
         start + "1;7#1;2;100;0;0#1~-#1@" + end},
        {"colours of a band in order of first appearance, each to its extent", small_frame(3, 1, {3, 2, 0}), false,
         start + "3;1#0;2;0;0;0#2;2;0;100;0#3;2;0;50;1#3@$#2?@$#0??@" + end},
        {"a band without drawn pixels adds only its separator", small_frame(1, 7, {0, 0, 0, 0, 0, 0, 1}), true,
         start + "1;7#1;2;100;0;0-#1@" + end},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_sixel(c.frame, c.skip_background), c.expected) << c.name;
}

TEST(SixelEncoder, DecodesToTheFrame)
{
    MORVALDEN_REQUIRE_TOOL("sixel2png");
    const IndexedFrame frame = cube_frame(97, 61);  // a last band of one row
    const std::string dir = testing::make_temp_dir();
    // The background has to be written out here, since skipped pixels would leave the decoder
    // nothing to compare.
    testing::write_file(dir + "/cube.six", encode_sixel(frame, false));
    const auto run = testing_tools::run_tool("sixel2png -i " + dir + "/cube.six -o " + dir + "/cube.png");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto image = testing::read_png(testing_tools::file_text(dir + "/cube.png"));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, frame.width);
    ASSERT_EQ(image->height, frame.height);
    // Sixel registers hold whole percentages, so a colour comes back within
    // one step of 255 / 100.
    const std::vector<std::uint8_t> rgb = frame_to_rgb(frame);
    int worst = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(int{image->rgb[i]} - int{rgb[i]}));
    // Rounding to a whole percentage is off by at most 1.28 levels and the way back to a byte adds
    // less than one, so a whole-number difference stays within 2.
    EXPECT_LE(worst, 2);
}

// Exactly 4096 characters still fit one piece. One more makes a second, where m=1 announces that
// more follows and only the first piece carries the control keys. An empty payload gives no
// sequence at all.
TEST(KittyEncoder, CutsThePayloadIntoPiecesOfAtMost4096)
{
    const std::string a4096(4096, 'A');
    EXPECT_EQ(kitty_sequences("c", a4096), "\x1b_Gc,m=0;" + a4096 + "\x1b\\");
    EXPECT_EQ(kitty_sequences("c", a4096 + "B"), "\x1b_Gc,m=1;" + a4096 + "\x1b\\\x1b_Gm=0;B\x1b\\");
    EXPECT_EQ(kitty_sequences("c", ""), "");
}

TEST(KittyEncoder, PayloadInflatesToTheFrame)
{
    const IndexedFrame frame = noise_frame(150, 90);
    for (bool placement : {false, true}) {
        const std::string out = encode_kitty(frame, placement);
        const std::string control = "a=T,f=24,s=150,v=90,o=z,q=2"s + (placement ? ",i=1,p=1,C=1" : "");
        // Only the start is compared, because the value of m depends on how well the pixels
        // compress.
        ASSERT_EQ(out.rfind("\x1b_G" + control + ",m=", 0), 0u) << out.substr(0, 60);
        std::string payload;
        std::size_t at = 0;
        int pieces = 0;
        // Control data uses commas and base64 has no ';', so each ';' found marks the start of one
        // piece's payload.
        while ((at = out.find(';', at)) != std::string::npos) {
            const std::size_t end = out.find("\x1b\\", at);
            // A missing terminator fails here too: npos minus the position is far above 4096.
            ASSERT_LE(end - at - 1, 4096u);
            payload += out.substr(at + 1, end - at - 1);
            at = end;
            ++pieces;
        }
        EXPECT_GT(pieces, 1);
        // The pieces are joined before decoding, as they are parts of one base64 text.
        const auto rgb = testing::inflate_zlib(decode_base64(payload));
        ASSERT_TRUE(rgb.has_value());
        EXPECT_EQ(*rgb, frame_to_rgb(frame));
    }
}

// Each cell is an upper half block whose foreground is the upper pixel and background the lower
// one. Colours are sent again within a row only when the pair changes, and each row ends with a
// reset so that they do not run into the line break.
TEST(BlocksEncoder, GoldenBytes)
{
    const std::string block = "\xe2\x96\x80";
    const std::string red_on_black = "\x1b[38;2;255;0;0;48;2;0;0;0m";
    const std::string green_on_black = "\x1b[38;2;0;255;0;48;2;0;0;0m";
    const std::string green_on_green = "\x1b[38;2;0;255;0;48;2;0;255;0m";
    const std::string green_on_red = "\x1b[38;2;0;255;0;48;2;255;0;0m";
    // Five pixel rows: the unpaired fifth is not shown.
    const IndexedFrame frame = small_frame(3, 5, {1, 1, 2, 0, 0, 0, 2, 2, 2, 2, 2, 1, 1, 1, 1});
    EXPECT_EQ(encode_blocks(frame), red_on_black + block + block + green_on_black + block + "\x1b[0m\r\n" +
                                        green_on_green + block + block + green_on_red + block + "\x1b[0m");
    EXPECT_EQ(encode_blocks(small_frame(2, 1, {1, 1})), "");
    EXPECT_EQ(encode_blocks(small_frame(0, 4, {})), "\x1b[0m\r\n\x1b[0m");
}

TEST(PngEncoder, HeaderAndRawImageOfATinyFrame)
{
    const std::string png = encode_png(small_frame(2, 1, {1, 3}));
    // 33 bytes are the signature (8) and the whole IHDR chunk (4 + 4 + 13 + 4), so the substr
    // calls below stay in range.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n"s);
    // The s suffix keeps the zero bytes; a plain literal would end at the first one.
    EXPECT_EQ(png.substr(8, 8), "\0\0\0\x0dIHDR"s);
    EXPECT_EQ(png.substr(16, 13), "\0\0\0\x02\0\0\0\x01\x08\x02\0\0\0"s);
    EXPECT_EQ(png.substr(png.size() - 12), "\0\0\0\0IEND\xae\x42\x60\x82"s);
    const auto idat_at = png.find("IDAT");
    // A chunk's big-endian length stands in the four bytes before its type.
    const std::uint32_t length = testing::read_be32(reinterpret_cast<const unsigned char*>(png.data() + idat_at - 4));
    const auto raw = testing::inflate_zlib(png.substr(idat_at + 4, length));
    ASSERT_TRUE(raw.has_value());
    // The leading 0 is the row's filter byte, followed by the RGB of entries 1 and 3.
    EXPECT_EQ(*raw, (std::vector<std::uint8_t>{0, 255, 0, 0, 1, 128, 2}));
}

TEST(PngEncoder, PassesPngcheckAndDecodesToTheFrame)
{
    MORVALDEN_REQUIRE_TOOL("pngcheck");
    const IndexedFrame frame = cube_frame(123, 77);
    const std::string png = encode_png(frame);
    const std::string path = testing::make_temp_dir() + "/cube.png";
    testing::write_file(path, png);
    // pngcheck judges the file structure; reading the pixels back below judges the content.
    const auto run = testing_tools::run_tool("pngcheck " + path);
    EXPECT_EQ(run.status, 0) << run.output;
    const auto image = testing::read_png(png);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->rgb, frame_to_rgb(frame));
}

}  // namespace
}  // namespace morvalden::terminal
