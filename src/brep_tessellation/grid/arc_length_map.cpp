/*
 * Turns a face's (u, v) points into texture coordinates by measuring chords between surface
 * points. The points' box is sampled coarsely first, along three iso-lines per direction. If both
 * directions vary little, one factor per axis does; otherwise a table of accumulated lengths is
 * built for each axis and read by bilinear interpolation. Both directions share the same code,
 * which works on a parameter along the lines and one across them and swaps u and v only at the
 * edges.
 */
#include "brep_tessellation/grid/arc_length_map.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "core/numeric.h"

namespace morvalden {
namespace {

// A power of two, so the multiples of it are exact and the last of the 33 nodes falls at exactly
// 1.0 of the width.
constexpr double kStep = 0.03125;  // 1 / 32
// Relative to the mean length, so 2 percent; above it, in either direction, both axes use tables.
constexpr double kMostVariation = 0.02;

// The surface point at (a, b) read along the direction: a runs along the iso-line.
Vec3 point_along(const UvSurface& s, IsoDirection d, double a, double b)
{
    return d == IsoDirection::u ? s.point(a, b) : s.point(b, a);
}

struct AxisRanges {
    double a_min, a_width;  // along the iso-lines
    double b_min, b_width;  // across them
};

AxisRanges ranges_of(IsoDirection d, const UvBox& box) noexcept
{
    const double du = box.u_max - box.u_min;
    const double dv = box.v_max - box.v_min;
    return d == IsoDirection::u ? AxisRanges{box.u_min, du, box.v_min, dv} : AxisRanges{box.v_min, dv, box.u_min, du};
}

// A zero, tiny, infinite or NaN factor becomes 1, so that axis keeps its plain parameter offset
// instead of collapsing.
double usable_scale(double k) noexcept { return std::isfinite(k) && k > 1e-12 ? k : 1.0; }

}  // namespace

std::pair<double, double> iso_line_length_stats(const UvSurface& surface, IsoDirection direction, const UvBox& box)
{
    const AxisRanges r = ranges_of(direction, box);
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lines[3];
    double shortest_line = inf, longest_line = -inf, shortest_piece = inf, longest_piece = -inf;
    for (int line = 0; line < 3; ++line) {
        // The three lines lie at the lower end, the middle and the upper end of the box.
        const double b = r.b_min + 0.5 * line * r.b_width;
        Vec3 previous = point_along(surface, direction, r.a_min, b);
        double total = 0.0;
        for (int i = 1; i <= 8; ++i) {
            const Vec3 p = point_along(surface, direction, r.a_min + i * 0.125 * r.a_width, b);
            const double piece = length(p - previous);
            shortest_piece = std::fmin(shortest_piece, piece);
            longest_piece = std::fmax(longest_piece, piece);
            total += piece;
            previous = p;
        }
        lines[line] = total;
        shortest_line = std::fmin(shortest_line, total);
        longest_line = std::fmax(longest_line, total);
    }
    const double mean = (lines[0] + lines[1] + lines[2]) / 3.0;
    // A mean that is tiny or NaN fails both tests and gives variation 0, which avoids the division
    // and leads the caller to the single factor.
    const double a = mean > 1e-12 ? (longest_line - shortest_line) / mean : 0.0;
    // Catches uneven speed along lines of equal length. Three lines of length 8 with pieces from
    // 0.9 to 1.1 have a = 0 but b = 0.2 / 1 = 0.2.
    const double b = 0.125 * mean > 1e-12 ? (longest_piece - shortest_piece) / (0.125 * mean) : 0.0;
    return {mean, std::fmax(a, b)};
}

LengthTable uv_length_table(const UvSurface& surface, IsoDirection direction, const UvBox& box)
{
    const AxisRanges r = ranges_of(direction, box);
    LengthTable table{};
    for (std::size_t row = 0; row < kLengthTableSize; ++row) {
        const double b = static_cast<double>(row) * kStep * r.b_width + r.b_min;
        Vec3 previous = point_along(surface, direction, r.a_min, b);
        double sum = 0.0;
        // Column 0 keeps the zero from the table's initialisation, since each line's length starts
        // there.
        for (std::size_t col = 1; col < kLengthTableSize; ++col) {
            const Vec3 p = point_along(surface, direction, static_cast<double>(col) * kStep * r.a_width + r.a_min, b);
            sum += length(p - previous);
            table[row * kLengthTableSize + col] = sum;
            previous = p;
        }
    }
    return table;
}

double uv_table_lookup(const LengthTable& t, double x, double y) noexcept
{
    // Capped at 31 so that c + 1 is still a column. At x = 1 this gives c = 31 and fx = 1, which
    // reads column 32 exactly.
    const std::size_t c = std::min<std::size_t>(saturating_floor<std::size_t>(32.0 * x), 31);
    const std::size_t r = std::min<std::size_t>(saturating_floor<std::size_t>(32.0 * y), 31);
    const double fx = 32.0 * x - static_cast<double>(c);
    const double fy = 32.0 * y - static_cast<double>(r);
    const auto at = [&](std::size_t row, std::size_t col) { return t[row * kLengthTableSize + col]; };
    return (1 - fy) * ((1 - fx) * at(r, c) + fx * at(r, c + 1)) + fy * ((1 - fx) * at(r + 1, c) + fx * at(r + 1, c + 1));
}

std::vector<Vec2> map_uv_to_arc_length_space(const UvSurface& surface, std::span<const Vec2> points, std::uint8_t mode)
{
    std::vector<Vec2> out;
    if (mode == 3 || points.empty()) return out;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Starts inverted so that the first number replaces each bound. fmin and fmax pass over NaN,
    // so NaN coordinates do not spoil the box.
    UvBox box{inf, inf, -inf, -inf};
    for (const Vec2& p : points) {
        box.u_min = std::fmin(box.u_min, p.x);
        box.v_min = std::fmin(box.v_min, p.y);
        box.u_max = std::fmax(box.u_max, p.x);
        box.v_max = std::fmax(box.v_max, p.y);
    }
    const double du = box.u_max - box.u_min;
    const double dv = box.v_max - box.v_min;
    out.reserve(points.size());
    const auto uniform = [&](double ku, double kv) {
        for (const Vec2& p : points) out.push_back({(p.x - box.u_min) * ku, (p.y - box.v_min) * kv});
        return out;
    };
    // The negated comparisons also catch NaN. A box without extent, or one still inverted because
    // all points were NaN, gets plain offsets, and the divisions by du and dv below are not
    // reached.
    if (!(std::fabs(du) >= 1e-12) || !(std::fabs(dv) >= 1e-12) || !std::isfinite(du) || !std::isfinite(dv)) {
        return uniform(1.0, 1.0);
    }
    const auto [length_u, variation_u] = iso_line_length_stats(surface, IsoDirection::u, box);
    const auto [length_v, variation_v] = iso_line_length_stats(surface, IsoDirection::v, box);
    if (variation_u <= kMostVariation && variation_v <= kMostVariation) {
        // A box 2 wide in u whose lines measure 10 has the factor 5, so a point 0.5 from the lower
        // corner lands at 2.5.
        return uniform(usable_scale(length_u / std::fabs(du)), usable_scale(length_v / std::fabs(dv)));
    }
    const auto table_u = std::make_unique<LengthTable>(uv_length_table(surface, IsoDirection::u, box));
    const auto table_v = std::make_unique<LengthTable>(uv_length_table(surface, IsoDirection::v, box));
    for (const Vec2& p : points) {
        // NaN skips the clamp and reaches both lookups, so both texture coordinates of that point
        // come out as NaN.
        const double x = p.x != p.x ? p.x : clamp_value((p.x - box.u_min) / du, 0.0, 1.0);
        const double y = p.y != p.y ? p.y : clamp_value((p.y - box.v_min) / dv, 0.0, 1.0);
        // The v table has its columns along v, so its lookup takes y first.
        out.push_back({uv_table_lookup(*table_u, x, y), uv_table_lookup(*table_v, y, x)});
    }
    return out;
}

}  // namespace morvalden
