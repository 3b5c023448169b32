#pragma once
// The one-line texts the viewer prints: the summary under a one-shot frame and
// the status row of the interactive view.

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/term/graphics_mode.h"

namespace morvalden::terminal {

// 1234567 -> "1,234,567".
std::string group_thousands(std::uint64_t value);

// A whole number of degrees, halves away from zero, never "-0".
std::string whole_degrees(double degrees);

// "\x1b[2m{title} · {n} triangles · az {} el {} · {} KB {mode} · {} ms\x1b[0m";
// an empty title shows as "model".
std::string frame_summary(std::string_view title, std::uint64_t triangles, double azimuth, double elevation,
                          std::size_t picture_bytes, GraphicsMode mode, double render_ms);

// The status row's text before cutting to the window width.
std::string status_text(double azimuth, double elevation, double zoom, std::size_t write_bytes, double render_ms,
                        double write_ms);

// The write that shows `text` on the top row in reverse video, cut and padded
// to columns - 1 characters (nothing shown when columns is below 2).
std::string status_row(std::string_view text, std::uint32_t columns);

}  // namespace morvalden::terminal
