/*
 * Finds parameter values at which a whole line across the face shrinks to a point, and cuts the
 * face there. The search measures the face's 3-D size, from which the tolerance follows, and its
 * parameter box, then scans the v lines and the u lines separately. For each direction it samples
 * the spread of lines at a lattice of values and at the surface's breakpoints, and refines the
 * sharp minima. The splitting step takes those values, cuts along v first and then cuts the
 * resulting pieces along u.
 */
#include "brep_tessellation/face/collapse_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include "brep_tessellation/face/parameter_line_split.h"
#include "core/golden_section.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Starts inverted, so a box that no coordinate has widened keeps its minimum above its maximum and
// fails the range check in search_direction.
struct Box {
    double u_min = kInf, u_max = -kInf, v_min = kInf, v_max = -kInf;
};

Box parameter_box(const FaceBoundary& face) noexcept
{
    Box box;
    for (const Vec2& p : face.outer_uv) {
        box.u_min = min_ignore_nan(box.u_min, p.x);
        box.u_max = max_ignore_nan(box.u_max, p.x);
        box.v_min = min_ignore_nan(box.v_min, p.y);
        box.v_max = max_ignore_nan(box.v_max, p.y);
    }
    return box;
}

// Largest extent of the outer loop's 3-D box; a vertex without its 3-D point
// is evaluated.
double face_size(const UvSurface& surface, const FaceBoundary& face)
{
    Vec3 lo{kInf, kInf, kInf};
    Vec3 hi{-kInf, -kInf, -kInf};
    for (std::size_t i = 0; i < face.outer_uv.size(); ++i) {
        const Vec3 p = i < face.outer_points.size() ? face.outer_points[i]
                                                     : surface.point(face.outer_uv[i].x, face.outer_uv[i].y);
        lo = {min_ignore_nan(lo.x, p.x), min_ignore_nan(lo.y, p.y), min_ignore_nan(lo.z, p.z)};
        hi = {max_ignore_nan(hi.x, p.x), max_ignore_nan(hi.y, p.y), max_ignore_nan(hi.z, p.z)};
    }
    return max_ignore_nan(max_ignore_nan(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
}

// The seven probe values lo + k (hi - lo) / 6 of a line.
std::array<double, 7> line_probes(double lo, double hi) noexcept
{
    std::array<double, 7> w;
    for (int k = 0; k <= 6; ++k) w[k] = lo + (k * (hi - lo)) / 6;
    return w;
}

// Searches lo .. hi for the values of collapsing lines, each line probed over plo .. phi of the
// other parameter. The negated comparisons also turn away NaN ranges.
std::vector<double> search_direction(const UvSurface& surface, bool lines_of_v, double lo, double hi, double plo,
                                     double phi, const std::vector<double>& breakpoints, double size)
{
    std::vector<double> found;
    if (!(phi > plo) || !(hi - lo > 0.0)) return found;
    // A line is only taken where its spread is at most the tolerance; a
    // surface that shows every line of the direction spreads more has none.
    const double tol = size * 1e-9;
    // The lines sampled and searched lie in [lo, hi] but for the rounding of
    // their values, which the widened range leaves room for.
    const double room = 1e-9 * (std::fabs(lo) + std::fabs(hi));
    if (surface.iso_line_spread_floor(lines_of_v, line_probes(plo, phi), tol, lo - room, hi + room) > tol) return found;

    std::vector<double> samples;
    samples.reserve(17 + breakpoints.size());
    // Seventeen lines cut the range into 16 steps. Breakpoints join them so that a collapse lying
    // exactly on one is sampled itself rather than approached by the search.
    for (int k = 0; k <= 16; ++k) samples.push_back(lo + (k * (hi - lo)) / 16);
    for (const double b : breakpoints)
        if (b > lo && b < hi) samples.push_back(b);
    std::sort(samples.begin(), samples.end(), total_order_less);
    const double near = (hi - lo) * 1e-9;
    std::vector<double> t;
    t.reserve(samples.size());
    // Of samples closer than a billionth of the range the first is kept; near duplicates would
    // leave a minimum with a bracket of almost no width.
    for (const double s : samples)
        if (t.empty() || !(std::fabs(s - t.back()) <= near)) t.push_back(s);

    const auto spread = [&](double x) { return collapse_line_spread(surface, lines_of_v, x, plo, phi); };
    std::vector<double> f(t.size());
    bool any_positive = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        f[i] = spread(t[i]);
        any_positive = any_positive || f[i] > 0.0;
    }
    // With no positive spread there is no minimum that stands out, and with fewer than three
    // samples none has a neighbour on both sides.
    if (!any_positive || t.size() < 3) return found;

    const double margin = (hi - lo) * 1e-6;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        // A sharp minimum is no higher than either neighbour and at most half the higher one.
        // Spreads 4, 1, 3 pass, as 2 <= 4; the even 5, 5, 5 of a cylinder's lines does not, as 10
        // > 5.
        const bool candidate =
            f[i - 1] >= f[i] && f[i] <= f[i + 1] && 2.0 * f[i] <= max_ignore_nan(f[i - 1], f[i + 1]);
        if (!candidate) continue;
        // A sample that already meets the tolerance is the answer; the search
        // could only move it.
        const GoldenSectionMinimum m =
            f[i] <= tol ? GoldenSectionMinimum{t[i], f[i]} : golden_section_minimum(spread, t[i - 1], t[i + 1]);
        // The search may run to the end of its bracket, which for the outermost samples is the
        // edge of the box, where a cut would leave a sliver.
        const bool inside = m.t > lo + margin && m.t < hi - margin;
        // Neighbouring samples can lead to the same line. On 0 .. 1 with an even rise on both
        // sides of 0.53125, samples 0.5 and 0.5625 tie, both brackets contain the minimum, and the
        // second result is dropped here.
        const bool apart = found.empty() || std::fabs(m.t - found.back()) > margin;
        if (m.value <= tol && inside && apart) found.push_back(m.t);
    }
    return found;
}

}  // namespace

double collapse_line_spread(const UvSurface& surface, bool lines_of_v, double t, double probe_lo, double probe_hi)
{
    // The seven points come as a grid of one line, so the surface can share
    // the work of t among them.
    const std::array<double, 7> w = line_probes(probe_lo, probe_hi);
    Vec3 points[7];
    const std::span<const double> line(&t, 1), across(w);
    if (lines_of_v) {
        surface.grid_points(across, line, points);
    } else {
        surface.grid_points(line, across, points);
    }
    double spread = 0.0;
    // Distances from the first probe suffice: by the triangle inequality no two probes lie farther
    // apart than twice the largest of them.
    for (int k = 1; k <= 6; ++k) spread = max_ignore_nan(spread, distance(points[k], points[0]));
    return spread;
}

CollapseLines find_collapse_lines(const UvSurface& surface, const FaceBoundary& face)
{
    CollapseLines lines;
    const double size = face_size(surface, face);
    // An empty outer loop gives a size of minus infinity and stops here, before the tolerance is
    // derived from it.
    if (!(std::isfinite(size) && size > 0.0) || surface.is_plane()) return lines;
    const auto [u_breaks, v_breaks] = surface.breakpoints();
    const Box box = parameter_box(face);
    // The searched parameter's range comes first and the probed one second, so the two calls swap
    // the box's sides along with the flag and the breakpoints.
    lines.v_lines = search_direction(surface, true, box.v_min, box.v_max, box.u_min, box.u_max, v_breaks, size);
    lines.u_lines = search_direction(surface, false, box.u_min, box.u_max, box.v_min, box.v_max, u_breaks, size);
    return lines;
}

std::vector<FaceBoundary> split_face_at_collapse_lines(const UvSurface& surface, FaceBoundary face,
                                                       const CollapseLines& lines)
{
    std::optional<std::vector<FaceBoundary>> slabs;
    if (!lines.v_lines.empty() || !lines.u_lines.empty())
        slabs = split_piece_along_parameter_lines(surface, face, ParameterDirection::v, lines.v_lines);
    std::vector<FaceBoundary> pieces;
    // The face is moved from only when the v cut gave no slabs; until then it has to stay intact
    // as the fallback piece.
    if (slabs) {
        pieces = std::move(*slabs);
    } else {
        pieces.push_back(std::move(face));
    }
    if (lines.u_lines.empty()) return pieces;
    std::vector<FaceBoundary> result;
    for (FaceBoundary& piece : pieces) {
        std::optional<std::vector<FaceBoundary>> cut =
            split_piece_along_parameter_lines(surface, piece, ParameterDirection::u, lines.u_lines);
        // A declined cut keeps this piece whole without affecting the others, and the results stay
        // in the order of the slabs they came from.
        if (!cut) {
            result.push_back(std::move(piece));
            continue;
        }
        for (FaceBoundary& c : *cut) result.push_back(std::move(c));
    }
    return result;
}

}  // namespace morvalden
