/*
 * Checks that a frame's dimensions match its pixels and expands palette indices into RGB bytes for
 * encoders that need true colour.
 */
#include "terminal/frame/indexed_frame.h"

#include <string>

#include "core/error.h"

namespace morvalden::terminal {

void check_frame_size(const IndexedFrame& frame, std::string_view who)
{
    // Widening comes before the multiplication; in 32 bits, 65536 x 65536 would wrap to 0.
    if (frame.pixels.size() == std::size_t{frame.width} * frame.height) return;
    std::string message(who);
    message += ": frame size does not match its pixels";
    fail(message);
}

std::vector<std::uint8_t> frame_to_rgb(const IndexedFrame& frame)
{
    if (frame.palette.size() > 256) fail("frame_to_rgb: palette of more than 256 colours");
    std::vector<std::uint8_t> rgb;
    rgb.reserve(frame.pixels.size() * 3);
    for (std::uint8_t p : frame.pixels) {
        // Must precede the lookup, since operator[] does no bounds check.
        check_index(p, frame.palette.size(), "frame palette");
        const Rgb c = frame.palette[p];
        rgb.push_back(c.r);
        rgb.push_back(c.g);
        rgb.push_back(c.b);
    }
    return rgb;
}

}  // namespace morvalden::terminal
