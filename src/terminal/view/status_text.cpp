/*
 * Formats the summary line of a one-shot picture and the status row of the interactive view as
 * UTF-8. status_text builds plain text; status_row then cuts or pads it to the window and only
 * afterwards adds the cursor movement and inverse video, so escape bytes are not counted as
 * characters.
 */
#include "terminal/view/status_text.h"

#include <cmath>

#include "core/number_text.h"
#include "terminal/text/code_points.h"

namespace morvalden::terminal {

std::string group_thousands(std::uint64_t value)
{
    const std::string digits = number_text(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: 1234567 becomes 1,234,567. The
        // test on i keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string whole_degrees(double degrees)
{
    double rounded = std::round(degrees);
    if (rounded == 0.0) rounded = 0.0;  // turns -0 into 0
    std::string out;
    append_fixed(out, rounded, 0);
    return out;
}

std::string frame_summary(std::string_view title, std::uint64_t triangles, double azimuth, double elevation,
                          std::size_t picture_bytes, GraphicsMode mode, double render_ms)
{
    std::string out = "\x1b[2m";
    out += title.empty() ? std::string_view("model") : title;
    out += " \xc2\xb7 ";
    out += group_thousands(triangles);
    out += " triangles \xc2\xb7 az ";
    out += whole_degrees(azimuth);
    out += " el ";
    out += whole_degrees(elevation);
    out += " \xc2\xb7 ";
    append_fixed(out, static_cast<double>(picture_bytes) / 1024.0, 0);
    out += " KB ";
    out += graphics_mode_name(mode);
    out += " \xc2\xb7 ";
    append_fixed(out, render_ms, 0);
    out += " ms\x1b[0m";
    return out;
}

std::string status_text(double azimuth, double elevation, double zoom, std::size_t write_bytes, double render_ms,
                        double write_ms)
{
    std::string out = " az ";
    append_fixed(out, azimuth, 0);
    out += "\xc2\xb0 el ";
    append_fixed(out, elevation, 0);
    out += "\xc2\xb0 zoom ";
    append_fixed(out, zoom, 2);
    out += " \xe2\x94\x82 ";
    append_fixed(out, static_cast<double>(write_bytes) / 1024.0, 0);
    out += " KB, render ";
    append_fixed(out, render_ms, 0);
    out += " ms, write ";
    append_fixed(out, write_ms, 0);
    out += " ms \xe2\x94\x82 drag orbit \xc2\xb7 shift/right-drag pan \xc2\xb7 wheel zoom \xc2\xb7 1-7 views \xc2\xb7 "
           "f refit \xc2\xb7 e edges \xc2\xb7 s save \xc2\xb7 q quit";
    return out;
}

std::string status_row(std::string_view text, std::uint32_t columns)
{
    // One less than the window, so the last column stays free: 80 columns give 79 characters,
    // while 0 or 1 give none.
    const std::size_t width = columns >= 2 ? columns - 1 : 0;
    // Length is counted in characters, as signs like the degree mark take two bytes and a cut by
    // bytes could split one.
    std::u32string characters = code_points(text);
    if (characters.size() > width) characters.resize(width);
    // Spaces fill a short text so that the inverse video spans the whole width.
    characters.resize(width, U' ');
    std::string out = "\x1b[1;1H\x1b[2K\x1b[7m";
    out += utf8_of(characters);
    out += "\x1b[0m";
    return out;
}

}  // namespace morvalden::terminal
