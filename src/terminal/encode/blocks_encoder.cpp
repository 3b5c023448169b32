/*
 * Draws pixel rows 2k and 2k + 1 as text row k. The frame size is checked before any pixel is
 * read, and each palette index is checked as it is looked up, so a bad frame throws instead of
 * reading out of bounds.
 */
#include "terminal/encode/blocks_encoder.h"

#include "core/error.h"
#include "core/number_text.h"

namespace morvalden::terminal {
namespace {

// Sets foreground (38) and background (48) in one escape, so both halves of the cell change
// together.
void append_colour(std::string& out, Rgb top, Rgb bottom)
{
    out += "\x1b[38;2;";
    append_number(out, unsigned{top.r});
    out.push_back(';');
    append_number(out, unsigned{top.g});
    out.push_back(';');
    append_number(out, unsigned{top.b});
    out += ";48;2;";
    append_number(out, unsigned{bottom.r});
    out.push_back(';');
    append_number(out, unsigned{bottom.g});
    out.push_back(';');
    append_number(out, unsigned{bottom.b});
    out.push_back('m');
}

}  // namespace

std::string encode_blocks(const IndexedFrame& frame)
{
    const std::uint32_t width = frame.width;
    check_frame_size(frame, "blocks");
    auto colour = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t p = frame.pixels[std::size_t{y} * width + x];
        check_index(p, frame.palette.size(), "blocks palette");
        return frame.palette[p];
    };
    std::string out;
    // Rounds down: a height of 5 gives two text rows.
    const std::uint32_t text_rows = frame.height / 2;
    for (std::uint32_t k = 0; k < text_rows; ++k) {
        if (k > 0) out += "\r\n";
        Rgb last_top;
        Rgb last_bottom;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgb top = colour(x, 2 * k);
            const Rgb bottom = colour(x, 2 * k + 1);
            // The x == 0 test is needed because the reset ended the previous row's colours, and
            // the black initial values would otherwise match a black first cell.
            if (x == 0 || top != last_top || bottom != last_bottom) append_colour(out, top, bottom);
            last_top = top;
            last_bottom = bottom;
            out += "\xe2\x96\x80";
        }
        out += "\x1b[0m";
    }
    return out;
}

}  // namespace morvalden::terminal
