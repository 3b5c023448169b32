#pragma once
// Texture coordinates that measure length on the surface rather than
// parameter: a face's (u, v) points mapped into a plane whose axes measure 3-D
// length along the u and the v iso-lines, from the lower corner of the points'
// box. The map is one scale per axis when the iso-line lengths vary little over
// the box, and a 33 x 33 table of accumulated lengths per axis otherwise.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "parameter_space/uv_box.h"
#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

inline constexpr std::size_t kLengthTableSize = 33;
// Row-major; row r, column c at [r * 33 + c].
using LengthTable = std::array<double, kLengthTableSize * kLengthTableSize>;

enum class IsoDirection { u, v };

// (s, t) for every point in order, or empty when `mode` is 3 (the map is
// switched off) or there are no points.
std::vector<Vec2> map_uv_to_arc_length_space(const UvSurface& surface, std::span<const Vec2> points,
                                             std::uint8_t mode);

// (mean length, variation) of three iso-lines of the direction across the box,
// each measured by eight chords; the variation is 0 only when the lines and
// all their eighths have equal lengths.
std::pair<double, double> iso_line_length_stats(const UvSurface& surface, IsoDirection direction, const UvBox& box);

// Accumulated lengths along the direction's iso-lines on a 33 x 33 grid over
// the box: the u table holds in row j, column i the length of v = v_j from
// u_min to u_i; the v table in row i, column j that of u = u_i from v_min to v_j.
LengthTable uv_length_table(const UvSurface& surface, IsoDirection direction, const UvBox& box);

// Bilinear interpolation at (x, y) in units of the box, x along the columns.
double uv_table_lookup(const LengthTable& table, double x, double y) noexcept;

}  // namespace morvalden
