/*
 * Builds the wire of a trimmed face from a few lines of constant u and constant v. The outer
 * loop's points, evaluated on the surface, give the face's size, from which the spatial tolerances
 * follow. A direction that closes on itself may get a shifted window, which both places its lines
 * and bounds the trimming of the crossing ones. Trimming collects pieces in one list, and each
 * piece is then sampled, refined, thinned and split into polylines.
 */
#include "iges_reader/iges_face_isocurves.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "brep_model/isocurve/isocurve_trim.h"
#include "core/bounds.h"
#include "core/flatten/curve_flatten.h"
#include "core/flatten/douglas_peucker.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

// A parameter range, both ends included.
struct Window {
    double lo = 0.0;
    double hi = 0.0;
};

// Shifts x by whole widths into the window: 0 in the window 5 to 11 becomes 6. A value already
// inside, the upper end included, comes back unchanged, as does any value for an empty window.
double wrapped(double x, Window w) noexcept
{
    const double width = w.hi - w.lo;
    if (!(width > 0.0) || (w.lo <= x && x <= w.hi)) return x;
    double r = std::fmod(x - w.lo, width);
    if (r < 0.0) r += width;
    return w.lo + r;
}

// The domain's range, or one period starting at the loop's smallest value
// when the surface closes in this direction and the loop runs past the domain.
Window window_of(double lo, double hi, bool closed, std::span<const Vec2> outer, bool along_u) noexcept
{
    if (!closed) return {lo, hi};
    const double span = hi - lo;
    double smallest = INFINITY, largest = -INFINITY;
    for (const Vec2& p : outer) {
        const double x = along_u ? p.x : p.y;
        smallest = min_ignore_nan(smallest, x);
        largest = max_ignore_nan(largest, x);
    }
    // With a domain of 0 to 6, a loop from 5 to 8 gives the window 5 to 11. The margin keeps
    // rounding at the seam from shifting it.
    if (smallest < lo - 1e-4 * span || largest > hi + 1e-4 * span) return {smallest, smallest + span};
    return {lo, hi};
}

// The (u, v) points of one piece, thinned on the surface and cut where they jump.
void piece_polylines(const Surface& surface, const IsocurvePiece& piece, double tolerance, double extent,
                     std::vector<std::vector<Vec3>>& out)
{
    const double lo = piece.range.first, hi = piece.range.second;
    const auto free_at = [&](std::uint64_t i) {
        return lo + (static_cast<double>(i) / static_cast<double>(kIsocurveLastSample)) * (hi - lo);
    };
    // Along an iso-line only the free parameter changes, so the middle of two
    // (u, v) pairs is the middle of their free parameters.
    const auto at = [&](double t) {
        return piece.fixed_u ? evaluate_surface_point(surface, *piece.fixed_u, t)
                             : evaluate_surface_point(surface, t, *piece.fixed_v);
    };
    std::vector<ParameterSample> samples;
    if (piece.start) samples.push_back({*piece.start, at(*piece.start)});
    // The regular samples; a piece's own start or end is added around them, so that the line
    // reaches the cut and not just the nearest sample.
    for (std::uint64_t i = piece.first; i <= piece.last; ++i) samples.push_back({free_at(i), at(free_at(i))});
    if (piece.end) samples.push_back({*piece.end, at(*piece.end)});
    if (samples.size() < 2) return;
    // Refinement needs the parameters to evaluate more points, so it precedes the thinning, which
    // sees positions only.
    samples = refine_parameter_samples(at, std::move(samples), tolerance, 6);
    std::vector<Vec3> points;
    points.reserve(samples.size());
    for (const ParameterSample& s : samples) points.push_back(s.point);
    points = simplify_polyline(points, tolerance);

    std::vector<Vec3> line;
    for (const Vec3& p : points) {
        if (!line.empty() && distance(line.back(), p) > extent) {
            if (line.size() >= 2) out.push_back(std::move(line));
            // Drops a lone point too, and gives the moved-from vector a known state before it is
            // reused.
            line.clear();
        }
        line.push_back(p);
    }
    if (line.size() >= 2) out.push_back(std::move(line));
}

}  // namespace

std::vector<std::vector<Vec3>> trimmed_surface_isocurve_polylines(const IgesSurface& surface,
                                                                  std::span<const Vec2> outer,
                                                                  std::span<const UvLoop> holes)
{
    std::vector<std::vector<Vec3>> out;
    const Surface& s = surface.surface();
    if (outer.size() < 3) return out;
    if (std::holds_alternative<Surface>(surface.kind) && s.as<Surface::Plane>()) return out;

    Box3 box;
    for (const Vec2& p : outer) box.add(evaluate_surface_point(s, p.x, p.y));
    const Vec3 sides = box.extent_or_zero();
    const double extent = std::max({sides.x, sides.y, sides.z, 0.0});
    // An extent of 100 gives a closure tolerance of 0.01 and a flatness of 0.06; the floor keeps a
    // tiny face from a zero tolerance.
    const double closure = max_ignore_nan(1e-4 * extent, 1e-9);
    const double flatness = max_ignore_nan(6e-4 * extent, 1e-9);
    const SurfaceDomain d = surface_domain(s);
    const double du = d.u1 - d.u0, dv = d.v1 - d.v0;
    const double trim_tolerance = max_ignore_nan(1e-9 * max_ignore_nan(std::fabs(du), std::fabs(dv)), 1e-15);
    const double um = (d.u0 + d.u1) / 2.0, vm = (d.v0 + d.v1) / 2.0;
    // Compared halfway along the other direction: at an end where the surface shrinks to a point,
    // such as a sphere's pole, it would look closed anyway.
    const bool closed_u = du > 0.0 && closure > distance(evaluate_surface_point(s, d.u0, vm), evaluate_surface_point(s, d.u1, vm));
    const bool closed_v = dv > 0.0 && closure > distance(evaluate_surface_point(s, um, d.v0), evaluate_surface_point(s, um, d.v1));
    const Window uw = window_of(d.u0, d.u1, closed_u, outer, true);
    const Window vw = window_of(d.v0, d.v1, closed_v, outer, false);

    std::vector<IsocurvePiece> pieces;
    const auto u_line = [&](double u) {
        trim_isocurve_to_face_loops(u, std::nullopt, {vw.lo, vw.hi}, outer, holes, trim_tolerance, pieces);
    };
    const auto v_line = [&](double v) {
        trim_isocurve_to_face_loops(std::nullopt, v, {uw.lo, uw.hi}, outer, holes, trim_tolerance, pieces);
    };
    u_line(wrapped(d.u0, uw));
    u_line(wrapped(um, uw));
    // On a closed direction the end line would repeat the start line. An open direction keeps the
    // domain as its window, so d.u1 needs no wrapping.
    if (!closed_u) u_line(d.u1);
    v_line(wrapped(d.v0, vw));
    v_line(wrapped(vm, vw));
    if (!closed_v) v_line(d.v1);

    for (const IsocurvePiece& piece : pieces) piece_polylines(s, piece, flatness, extent, out);
    return out;
}

}  // namespace morvalden
