/*
 * Builds a closed boundary loop around a parameter rectangle. Coarse samples of the four sides
 * first give a tolerance relative to their 3-D size, which tells the sides that shrink to one
 * point from the rest. Corners are then laid out side after side, from those samples or from the
 * grid's values, and each segment between them is refined on the surface. The whole-surface entry
 * runs the same steps over the full domain once a domain loop is known to exist.
 */
#include "uv_meshing/boundary/domain_rectangle_boundary.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "uv_meshing/grid/grid_parameters.h"
#include "uv_meshing/period/domain_boundary_loop.h"
#include "parameter_space/period_math.h"
#include "brep_model/trimmed_brep/segment_refinement.h"
#include "core/bounds.h"

namespace morvalden {
namespace {

struct Side {
    std::size_t fixed = 0;  // 1: v is fixed, u varies; 0: u is fixed
    double value = 0.0;
    double start = 0.0;
    double end = 0.0;

    Vec2 at(double varying) const noexcept { return fixed == 1 ? Vec2{varying, value} : Vec2{value, varying}; }
};

// Takes the bounds in either order; an empty range returns x unchanged, so wrap_from only gets a
// positive period.
double wrap_between(double x, double a, double b) noexcept
{
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    return hi > lo ? wrap_from(x, lo, hi - lo) : x;
}

}  // namespace

std::optional<UvLoop> domain_rectangle_boundary(const UvSurface& surface, const UvRectangle& r, std::size_t m,
                                                RectangleEvaluation mode, double tolerance,
                                                std::optional<RectangleGrid>* kept_grid)
{
    const SurfaceDomain d = surface.domain();
    bool periodic_u = false, periodic_v = false;
    if (mode == RectangleEvaluation::wrapped) std::tie(periodic_u, periodic_v) = surface.closed_uv();
    // The sides' samples share their u or v, as do the grid refinement's
    // points; the row and angle caches give the adaptor's points bit for bit,
    // more cheaply.
    const RowCachedUvSurface cached(surface);
    // p is a copy, so wrapping moves only the point of evaluation: corners keep their own
    // parameters and the loop does not jump at a seam.
    const auto evaluate = [&](Vec2 p) {
        if (periodic_u) p.x = wrap_between(p.x, d.u0, d.u1);
        if (periodic_v) p.y = wrap_between(p.y, d.v0, d.v1);
        return cached.point(p.x, p.y);
    };
    // Each side ends where the next starts, so a side leaves its end out and no corner appears
    // twice.
    const Side sides[4] = {{1, r.v0, r.u0, r.u1}, {0, r.u1, r.v0, r.v1}, {1, r.v1, r.u1, r.u0}, {0, r.u0, r.v1, r.v0}};

    std::vector<Vec3> samples[4];
    Box3 box;
    for (int s = 0; s < 4; ++s) {
        const Side& side = sides[s];
        for (std::size_t i = 0; i < m; ++i) {
            // Stops one step short of the end: from 0 to 1 with m = 4 this gives 0, 0.25, 0.5 and
            // 0.75.
            const double x = side.start + (side.end - side.start) * static_cast<double>(i) / static_cast<double>(m);
            samples[s].push_back(evaluate(side.at(x)));
            box.add(samples[s].back());
        }
    }
    // Relative to the extent of all four sides: an extent of 50 gives 5e-5.
    const double eps = box.empty() ? 0.0 : 1e-6 * box.largest_extent();
    RectangleGrid rectangle_grid = rectangle_grid_for_surface(
        cached, std::fmin(r.u0, r.u1), std::fmin(r.v0, r.v1), std::fmax(r.u0, r.u1), std::fmax(r.v0, r.v1), tolerance);
    const GridParameters& grid = rectangle_grid.grid;

    std::vector<Vec2> corners;
    for (int s = 0; s < 4; ++s) {
        const Side& side = sides[s];
        const bool collapses = std::all_of(samples[s].begin(), samples[s].end(),
                                           [&](const Vec3& p) { return distance(p, samples[s].front()) <= eps; });
        if (collapses) {
            // These samples share a 3-D point but differ in (u, v), so the loop still spans the
            // side's full parameter range.
            for (std::size_t i = 0; i < m; ++i)
                corners.push_back(
                    side.at(side.start + (side.end - side.start) * static_cast<double>(i) / static_cast<double>(m)));
            continue;
        }
        corners.push_back(side.at(side.start));
        const std::vector<double>& values = side.fixed == 1 ? grid.u : grid.v;
        const double lo = std::fmin(side.start, side.end), hi = std::fmax(side.start, side.end);
        std::vector<double> inside;
        for (const double x : values) {
            // Strict bounds, as the start is already stored and the end belongs to the next side.
            if (x > lo && x < hi) inside.push_back(x);
        }
        if (side.end < side.start) std::reverse(inside.begin(), inside.end());
        for (const double x : inside) corners.push_back(side.at(x));
    }
    // `grid` refers into rectangle_grid, so this move must follow its last use.
    if (kept_grid) *kept_grid = std::move(rectangle_grid);
    if (corners.empty()) return std::nullopt;
    corners.push_back(corners.front());

    // The floor keeps the refinement tolerance positive even when the caller passes zero.
    const double t = std::fmax(tolerance, 1e-9);
    const PeriodicSurfaceContext periodic{&surface, d.u0, d.u1, d.v0, d.v1, periodic_u, periodic_v};
    std::vector<TrimSample> records;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        const Vec2 a = corners[i], b = corners[i + 1];
        if (mode == RectangleEvaluation::direct) {
            refine_uv_segment(surface, evaluate(a), evaluate(b), kSegmentRefinementDepth, records, a.x, a.y, b.x, b.y, t);
        } else {
            refine_uv_segment_on_periodic_surface(periodic, evaluate(a), evaluate(b), kSegmentRefinementDepth, records,
                                                  a.x, a.y, b.x, b.y, t);
        }
    }
    records.push_back({corners.back(), evaluate(corners.back())});
    if (records.size() < 3) return std::nullopt;
    UvLoop loop;
    loop.uv.reserve(records.size());
    loop.points.reserve(records.size());
    for (const TrimSample& s : records) {
        loop.uv.push_back(s.uv);
        loop.points.push_back(s.point);
    }
    return loop;
}

std::optional<UvLoop> whole_surface_boundary(const UvSurface& surface, double tolerance,
                                             std::optional<RectangleGrid>* grid)
{
    const std::optional<std::vector<Vec2>> domain_loop = domain_boundary_loop(surface);
    if (!domain_loop) return std::nullopt;
    const SurfaceDomain d = surface.domain();
    // Only the domain loop's length matters here: 64 points give 16 samples per side.
    const std::size_t m = std::max<std::size_t>(domain_loop->size() / 4, 1);
    return domain_rectangle_boundary(surface, {d.u0, d.u1, d.v0, d.v1}, m, RectangleEvaluation::direct, tolerance,
                                     grid);
}

}  // namespace morvalden
