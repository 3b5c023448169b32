/*
 * Writes colour registers for the palette entries in use, then the picture band by band. A first
 * pass over the pixels validates every index and marks it as used, so the drawing pass can index
 * its tables unchecked. Each band scatters its pixels into per-colour bit planes and then emits
 * the colours one over another as run-length text. planes and extent are reused, so emitting a
 * colour must also return its entries to zero for the next band.
 */
#include "terminal/encode/sixel_encoder.h"

#include <array>
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "core/number_text.h"

namespace morvalden::terminal {
namespace {

constexpr char kEsc = '\x1b';

// Percent of full intensity, halves rounded up: the register scale of sixel.
unsigned percent(std::uint8_t c) noexcept { return (c * 100u + 127u) / 255u; }

// A repeat count takes at least three characters, so it only pays from four: a run of 4 becomes !4
// and the character, while 3 is written out.
void append_run(std::string& out, char sixel, std::uint32_t run)
{
    if (run > 3) {
        out.push_back('!');
        append_number(out, run);
        out.push_back(sixel);
    } else {
        out.append(run, sixel);
    }
}

}  // namespace

std::string encode_sixel(const IndexedFrame& frame, bool skip_background)
{
    if (frame.palette.size() > 256) fail("sixel: palette of more than 256 colours");
    const std::uint32_t width = frame.width;
    const std::uint32_t height = frame.height;
    check_frame_size(frame, "sixel");

    std::string out;
    out.reserve(std::size_t{width} * height / 8 + 1024);
    out.push_back(kEsc);
    // The second parameter, 1, leaves undrawn pixels as they are, which skip_background relies on.
    // The part after the quote gives a 1:1 pixel aspect and then the size.
    out += "P0;1;0q\"1;1;";
    append_number(out, width);
    out.push_back(';');
    append_number(out, height);

    std::array<bool, 256> used{};
    for (std::uint8_t p : frame.pixels) {
        check_index(p, frame.palette.size(), "sixel palette");
        used[p] = true;
    }
    // Cleared after validation, this both omits register 0 and makes the band loop pass over its
    // pixels.
    if (skip_background) used[0] = false;
    for (std::size_t j = 0; j < frame.palette.size(); ++j) {
        if (!used[j]) continue;
        const Rgb c = frame.palette[j];
        out.push_back('#');
        append_number(out, static_cast<std::uint64_t>(j));
        out += ";2;";
        append_number(out, percent(c.r));
        out.push_back(';');
        append_number(out, percent(c.g));
        out.push_back(';');
        append_number(out, percent(c.b));
    }

    // One byte of six sixel bits per colour and column, cleared band by band.
    std::vector<std::uint8_t> planes(std::size_t{width} * 256, 0);
    // One past the last column a colour reaches in the current band. Zero means not seen yet,
    // which keeps duplicates out of band_colours.
    std::array<std::uint32_t, 256> extent{};
    std::vector<std::uint8_t> band_colours;
    band_colours.reserve(256);
    // Rounds up: 13 rows give three bands, the last with one row.
    const std::uint32_t bands = (height + 5) / 6;
    for (std::uint32_t band = 0; band < bands; ++band) {
        const std::uint32_t y0 = band * 6;
        const std::uint32_t rows = std::min<std::uint32_t>(6, height - y0);
        band_colours.clear();
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* row = frame.pixels.data() + std::size_t{y0 + r} * width;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t p = row[x];
                if (!used[p]) continue;
                if (extent[p] == 0) band_colours.push_back(p);
                // The top row is the lowest bit: a column with rows 0 and 2 set holds 5 and is
                // sent as character 63 + 5 = 68, 'D'.
                planes[std::size_t{p} * width + x] |= static_cast<std::uint8_t>(1u << r);
                if (extent[p] < x + 1) extent[p] = x + 1;
            }
        }
        bool first = true;
        for (std::uint8_t p : band_colours) {
            // Returns to the left edge of the same band, so the next colour is laid over it.
            if (!first) out.push_back('$');
            first = false;
            out.push_back('#');
            append_number(out, unsigned{p});
            std::uint8_t* plane = planes.data() + std::size_t{p} * width;
            char run_char = 0;
            std::uint32_t run = 0;
            // Stopping at the extent drops the blank columns to the right.
            for (std::uint32_t x = 0; x < extent[p]; ++x) {
                const char sixel = static_cast<char>(63 + plane[x]);
                if (run > 0 && sixel != run_char) {
                    append_run(out, run_char, run);
                    run = 0;
                }
                run_char = sixel;
                ++run;
                plane[x] = 0;
            }
            append_run(out, run_char, run);
            extent[p] = 0;
        }
        // Moves down to the next band, so none follows the last.
        if (band + 1 < bands) out.push_back('-');
    }
    out.push_back(kEsc);
    out.push_back('\\');
    return out;
}

}  // namespace morvalden::terminal
