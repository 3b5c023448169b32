/*
 * Derives picture sizes from the window and the probed cell size. Differences and products
 * saturate instead of wrapping, so a window of 0 rows or columns still yields a usable size. Both
 * functions end in at_least_one, which also covers a width or height option of 0.
 */
#include "terminal/view/picture_size.h"

#include <algorithm>

namespace morvalden::terminal {
namespace {

// Subtractions stop at 0; products that overflow count as 4294967295.
std::uint32_t minus(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }
std::uint32_t times(std::uint32_t a, std::uint32_t b)
{
    const std::uint64_t p = std::uint64_t{a} * b;
    return p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(p);
}
PictureSize at_least_one(PictureSize s) { return {std::max<std::uint32_t>(s.width, 1), std::max<std::uint32_t>(s.height, 1)}; }

}  // namespace

PictureSize one_shot_picture_size(const TerminalSize& size, const TerminalProbe& probe, const ViewSettings& settings)
{
    PictureSize out;
    if (probe.mode == GraphicsMode::blocks) {
        // A window of 80 by 24 gives 79 wide and 2 * 21 = 42 high; the caps that follow each value
        // hold for the options too.
        out.width = settings.width.value_or(std::max<std::uint32_t>(minus(size.columns, 1), 20));
        out.width = std::min(out.width, std::max<std::uint32_t>(size.columns, 1));
        out.height = settings.height.value_or(std::max<std::uint32_t>(times(2, minus(size.rows, 3)), 8));
        out.height = std::min(out.height, times(2, std::max<std::uint32_t>(size.rows, 1)));
    } else {
        out.width = settings.width.value_or(std::min<std::uint32_t>(times(size.columns, probe.cell_width), 800));
        // Without a height option, 24 rows of 20 pixels and a width of 800 give 420; the height
        // exceeds the width only to reach four rows of text.
        out.height = settings.height.value_or(std::max(std::min(out.width, times(minus(size.rows, 3), probe.cell_height)),
                                                       times(4, probe.cell_height)));
    }
    return at_least_one(out);
}

PictureSize interactive_picture_size(const TerminalSize& size, const TerminalProbe& probe)
{
    PictureSize out;
    if (probe.mode == GraphicsMode::blocks) {
        out.width = std::max<std::uint32_t>(size.columns, 1);
        const std::uint32_t h = times(2, minus(size.rows, 1));
        // h is even, so this raises 0 to 2 and leaves larger values alone.
        out.height = h >= 3 ? h : 2;
    } else {
        const std::uint32_t w = std::min<std::uint32_t>(times(size.columns, probe.cell_width), 1400);
        out.width = w == 0 ? 1 : w;
        // Whole sixel bands, less one band, so the picture never scrolls the screen.
        const std::uint32_t rows_px = times(minus(size.rows, 1), probe.cell_height);
        // 40 rows of 20 pixels leave 780 below the status row, which is 130 whole bands; one band
        // less gives 774.
        const std::uint32_t h = minus(times(rows_px / 6, 6), 6);
        out.height = std::clamp<std::uint32_t>(h, 12, 8190);
    }
    return at_least_one(out);
}

}  // namespace morvalden::terminal
