/*
 * Builds a boundary for a face whose sampled loops are all holes or degenerate, with a rectangle
 * in parameter space as its outer loop. The loops are first tested for travel and area, then the
 * window is fixed one direction at a time, and last its rectangle is sampled and the holes are
 * attached. A failed step returns no boundary and leaves the caller's loops as they were.
 */
#include "uv_meshing/boundary/hole_only_window.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "uv_meshing/period/domain_boundary_loop.h"
#include "uv_meshing/period/loop_pole_test.h"
#include "uv_meshing/period/window_seam.h"
#include "uv_meshing/boundary/bridge_split.h"
#include "uv_meshing/boundary/domain_rectangle_boundary.h"

namespace morvalden {
namespace {

// One unflagged source switches the area test of the whole face to the unsigned form. A face
// without sources counts as flagged.
bool every_source_flagged(const PreparedFace& face)
{
    for (const PreparedLoop& loop : face.loops) {
        for (const TrimLoopSource* s : loop.sources) {
            if (!s->trim_flag()) return false;
        }
    }
    return true;
}

}  // namespace

std::optional<FaceBoundary> hole_only_window(const PreparedFace& face, const UvSurface& surface,
                                             std::span<const SampledLoop> loops, bool u_periodic, bool v_periodic,
                                             double tolerance)
{
    const bool signed_area = every_source_flagged(face);
    const SurfaceDomain d = surface.domain();
    const double du = d.u1 - d.u0, dv = d.v1 - d.v0;
    // Both limits scale with the domain: sides of 6 and 2 give a length limit of 8e-6 and an area
    // limit of 1.2e-8.
    const double eps_length = (std::fabs(du) + std::fabs(dv)) * 1e-6;
    const double eps_area = std::fabs(du * dv) * 1e-9;

    for (const SampledLoop& loop : loops) {
        if (!loop.uv.empty()) {
            // The samples carry no closing repeat, so a loop that really closes ends near its
            // start; a gap above half a period means it runs around the surface.
            const bool travels = (u_periodic && std::fabs(loop.uv.back().x - loop.uv.front().x) > std::fabs(du) * 0.5) ||
                                 (v_periodic && std::fabs(loop.uv.back().y - loop.uv.front().y) > std::fabs(dv) * 0.5);
            if (travels && !loop_closes_through_pole(surface, u_periodic, v_periodic, loop.uv, loop.points)
                                .closes_through_pole)
                return std::nullopt;
        }
        double area = 0.5 * twice_signed_area(loop.uv);
        if (face.reversed) area = -area;
        // With flags, an area of -0.5 passes on a forward face and becomes +0.5, a refusal, on a
        // reversed one. Without flags either sign is refused, and the negated comparison refuses
        // NaN too.
        if (signed_area ? area > eps_area : !(std::fabs(area) <= eps_area)) return std::nullopt;
    }

    std::vector<std::vector<Vec2>> copies;
    copies.reserve(loops.size());
    for (const SampledLoop& loop : loops) copies.push_back(loop.uv);
    double window[2][2] = {{std::fmin(d.u0, d.u1), std::fmax(d.u0, d.u1)}, {std::fmin(d.v0, d.v1), std::fmax(d.v0, d.v1)}};
    for (std::size_t m = 0; m < 2; ++m) {
        const double lo = window[m][0], hi = window[m][1], r = hi - lo;
        const bool periodic = m == 0 ? u_periodic : v_periodic;
        if (r > 0.0 && periodic) {
            const std::optional<double> seam = place_window_seam(copies, m, lo, r, eps_length);
            if (!seam) return std::nullopt;
            window[m][0] = *seam;
            window[m][1] = *seam + r;
            continue;
        }
        // A direction without a period cannot shift its window, so every point must already lie
        // inside it, give or take the length limit.
        for (const std::vector<Vec2>& copy : copies) {
            for (const Vec2& p : copy) {
                const double x = m == 0 ? p.x : p.y;
                if (!(lo - eps_length <= x && x <= hi + eps_length)) return std::nullopt;
            }
        }
    }

    const std::optional<std::vector<Vec2>> domain_loop = domain_boundary_loop(surface);
    if (!domain_loop) return std::nullopt;
    const std::size_t m = std::max<std::size_t>(domain_loop->size() / 4, 1);
    FaceBoundary boundary;
    std::optional<UvLoop> outer =
        domain_rectangle_boundary(surface, {window[0][0], window[0][1], window[1][0], window[1][1]}, m,
                                  RectangleEvaluation::wrapped, tolerance, &boundary.grid);
    if (!outer) return std::nullopt;

    // The rectangle loop repeats its first point; a face boundary carries no closing repeat.
    outer->uv.pop_back();
    outer->points.pop_back();
    boundary.outer_uv = std::move(outer->uv);
    boundary.outer_points = std::move(outer->points);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (copies[i].size() < 2) continue;
        const auto [smaller, larger] = principal_extents_2d(copies[i]);
        // Extents of 1e-7 by 1 are dropped as a line, 1e-3 by 1 are kept. The 1e-300 floor makes a
        // loop collapsed to one point fail as well.
        if (!(smaller >= std::fmax(larger, 1e-300) * 1e-6)) continue;
        boundary.holes_uv.push_back(std::move(copies[i]));
        // The index pairs each moved copy with its source loop, whose 3-D points still hold
        // because a shift by whole periods stays on the same surface points.
        boundary.holes_points.push_back(loops[i].points);
    }
    return boundary;
}

}  // namespace morvalden
