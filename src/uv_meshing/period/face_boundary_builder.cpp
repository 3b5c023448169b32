/*
 * Builds the outer boundary and holes of a face in parameter space, together with their 3-D
 * points. build_face_boundary samples the loops, then boundary_of_loops tries the special cases in
 * a fixed order: no loops at all, a window around holes, a closing pole, a band between two loops,
 * a band among more. What none of them settles goes to assemble, which picks the outer loop and
 * shifts the holes beside it. The order matters because the pole step adds a loop that the band
 * steps then count. Shifts by whole periods change only the uv values, as the 3-D points stay the
 * same.
 */
#include "uv_meshing/period/face_boundary_builder.h"

#include <cmath>
#include <utility>
#include <vector>

#include "uv_meshing/period/closing_pole_line.h"
#include "uv_meshing/period/general_band.h"
#include "uv_meshing/period/loop_pole_test.h"
#include "parameter_space/period_math.h"
#include "uv_meshing/period/two_rail_band.h"
#include "uv_meshing/boundary/domain_rectangle_boundary.h"
#include "uv_meshing/boundary/hole_only_window.h"
#include "uv_meshing/boundary/sampled_face_loops.h"

namespace morvalden {
namespace {

// Loops that travel around a period start within the domain's period.
void bring_into_domain(std::vector<SampledLoop>& loops, std::size_t m, double a, double b)
{
    const double range = b - a;
    if (!std::isfinite(range) || range == 0.0) return;
    const double period = std::fabs(range), lo = std::fmin(a, b);
    for (SampledLoop& loop : loops) {
        if (loop.uv.empty()) continue;
        // Only a loop whose ends lie more than half a period apart is moved; one that comes back
        // to its start keeps its place.
        if (!(std::fabs(coordinate(loop.uv.back(), m) - coordinate(loop.uv.front(), m)) > period * 0.5)) continue;
        double smallest = coordinate(loop.uv[0], m);
        for (const Vec2& p : loop.uv) smallest = std::fmin(smallest, coordinate(p, m));
        // On a domain from 0 to 10, a loop whose smallest value is 23 gives k = 2 and moves down
        // by 20, to start at 3. The added 1e-6 keeps rounding just below the domain's start from
        // giving k = -1 and moving the loop up a whole period.
        const double k = std::floor((smallest - lo) / period + 1e-6);
        if (!std::isfinite(k) || k == 0.0) continue;
        for (Vec2& p : loop.uv) coordinate(p, m) -= k * period;
    }
}

std::optional<FaceBoundary> outer_only(UvLoop loop)
{
    FaceBoundary boundary;
    boundary.outer_uv = std::move(loop.uv);
    boundary.outer_points = std::move(loop.points);
    return boundary;
}

// A single loop running once around u closes at a pole: the pole line
// joins the loops as a hole (later a rail of a band).
void add_pole_loop(const PreparedFace& face, const UvSurface& surface, std::vector<SampledLoop>& loops,
                   bool u_periodic, bool v_periodic)
{
    const SurfaceDomain d = surface.domain();
    if (!u_periodic || d.u1 - d.u0 == 0.0) return;
    const SampledLoop* crossing = nullptr;
    int count = 0;
    for (const SampledLoop& loop : loops) {
        // A loop needs at least two points to be tested for crossing the seam.
        if (loop.uv.size() >= 2 && is_seam_crossing_in_u(surface, u_periodic, v_periodic, loop.uv, loop.points)) {
            crossing = &loop;
            ++count;
        }
    }
    // With two or more crossing loops they can bound the face between them, and with none there is
    // nothing to close, so a pole is added for exactly one.
    if (count != 1) return;
    std::optional<std::vector<Vec2>> line = find_closing_pole_line(surface, crossing->uv, face.reversed);
    if (!line) return;
    const SurfaceDomain fresh = surface.domain();
    const double u_min = std::fmin(fresh.u0, fresh.u1), period = std::fabs(fresh.u1 - fresh.u0);
    SampledLoop pole;
    pole.role = LoopRole::hole;
    pole.points.reserve(line->size());
    // The surface is evaluated at u brought back by whole periods from the domain's start, while
    // the stored uv keeps running on past the domain's end.
    for (const Vec2& p : *line) pole.points.push_back(surface.point(u_min + periodic_remainder(p.x - u_min, period), p.y));
    pole.uv = std::move(*line);
    // The pointer to the crossing loop must not be used after this, since growing the vector can
    // move its elements.
    loops.push_back(std::move(pole));
}

// True also when no loop has the outer role; an empty outer loop makes it false.
bool every_outer_loop_crosses_a_seam(const UvSurface& surface, const std::vector<SampledLoop>& loops,
                                     bool u_periodic, bool v_periodic)
{
    for (const SampledLoop& loop : loops) {
        if (loop.role != LoopRole::outer) continue;
        if (loop.uv.empty()) return false;
        if (!is_seam_crossing_in_u(surface, u_periodic, v_periodic, loop.uv, loop.points) &&
            !is_seam_crossing_in_v(surface, u_periodic, v_periodic, loop.uv, loop.points))
            return false;
    }
    return true;
}

// Needs at least one point, as an empty list would divide zero by zero; assemble skips empty holes
// before calling it.
double mean_of(const std::vector<Vec2>& points, std::size_t m) noexcept
{
    double sum = 0.0;
    for (const Vec2& p : points) sum += coordinate(p, m);
    return sum / static_cast<double>(points.size());
}

// Takes the loops by value because their points are moved out into the boundary.
std::optional<FaceBoundary> assemble(const UvSurface& surface, std::vector<SampledLoop> loops)
{
    if (loops.empty()) return std::nullopt;
    std::size_t outer = loops.size();
    // The first loop with the outer role wins, and the loop condition ends the search there.
    for (std::size_t i = 0; i < loops.size() && outer == loops.size(); ++i) {
        if (loops[i].role == LoopRole::outer) outer = i;
    }
    if (outer == loops.size()) {
        outer = 0;
        // Without an outer role, as after a band has been rebuilt, the loop enclosing the largest
        // area is taken, whichever way it turns. Equal areas go to the later loop.
        double largest = std::fabs(twice_signed_area(loops[0].uv));
        for (std::size_t i = 1; i < loops.size(); ++i) {
            const double area = std::fabs(twice_signed_area(loops[i].uv));
            if (area >= largest) {
                largest = area;
                outer = i;
            }
        }
    }
    FaceBoundary boundary;
    boundary.outer_uv = std::move(loops[outer].uv);
    boundary.outer_points = std::move(loops[outer].points);
    for (std::size_t i = 0; i < loops.size(); ++i) {
        // Every other loop becomes a hole, whatever its role.
        if (i == outer) continue;
        boundary.holes_uv.push_back(std::move(loops[i].uv));
        boundary.holes_points.push_back(std::move(loops[i].points));
    }

    // Holes move by whole periods next to the middle of the outer loop.
    const auto [closed_u, closed_v] = surface.closed_uv();
    const SurfaceDomain d = surface.domain();
    const bool closed[2] = {closed_u, closed_v};
    const double ranges[2] = {std::fabs(d.u1 - d.u0), std::fabs(d.v1 - d.v0)};
    for (std::size_t m = 0; m < 2; ++m) {
        const double r = ranges[m];
        if (!closed[m] || !std::isfinite(r) || r == 0.0 || boundary.outer_uv.empty()) continue;
        double lo = coordinate(boundary.outer_uv[0], m), hi = lo;
        for (const Vec2& p : boundary.outer_uv) {
            lo = std::fmin(lo, coordinate(p, m));
            hi = std::fmax(hi, coordinate(p, m));
        }
        for (std::vector<Vec2>& hole : boundary.holes_uv) {
            if (hole.empty()) continue;
            // With a period of 10, an outer loop from 8 to 16 has its middle at 12; a hole with
            // mean 1 gives 11 / 10, rounded to k = 1, and moves to mean 11.
            const double k = std::round(((lo + hi) / 2.0 - mean_of(hole, m)) / r);
            if (!(k != 0.0) || !std::isfinite(k)) continue;
            for (Vec2& p : hole) coordinate(p, m) += k * r;
        }
    }
    // Fewer than three points enclose no area, so there is no boundary.
    if (boundary.outer_uv.size() < 3) return std::nullopt;
    return boundary;
}

std::optional<FaceBoundary> boundary_of_loops(const PreparedFace& face, const UvSurface& surface,
                                              SampledFaceLoops& sampled, double tolerance)
{
    std::vector<SampledLoop>& loops = sampled.loops;

    {
        // This comes before every case below, so that they all see loops travelling around a
        // period starting from the same stretch of the domain.
        const SurfaceDomain d = surface.domain();
        const auto [closed_u, closed_v] = surface.closed_uv();
        if (closed_u) bring_into_domain(loops, 0, d.u0, d.u1);
        if (closed_v) bring_into_domain(loops, 1, d.v0, d.v1);
    }
    const auto [u_periodic, v_periodic] = surface.closed_uv();

    if (loops.empty()) {
        // Loops that had points but left none after sampling mean the face was trimmed, so the
        // whole surface must not stand in for it.
        if (sampled.some_loop_had_points) return std::nullopt;
        std::optional<RectangleGrid> grid;
        std::optional<UvLoop> whole = whole_surface_boundary(surface, tolerance, &grid);
        if (!whole) return std::nullopt;
        // The rectangle loop repeats its first point; a face boundary carries no closing repeat.
        whole->uv.pop_back();
        // Removed from both lists, so that uv and points keep the same length.
        whole->points.pop_back();
        std::optional<FaceBoundary> boundary = outer_only(std::move(*whole));
        boundary->grid = std::move(grid);
        return boundary;
    }

    // Tried before the pole step, which would add a further loop with the hole role to the list.
    if (std::optional<FaceBoundary> window = hole_only_window(face, surface, loops, u_periodic, v_periodic, tolerance))
        return window;

    add_pole_loop(face, surface, loops, u_periodic, v_periodic);

    // A face with one loop around u arrives here with two once its pole line has been added, and
    // the pole serves as the second rail.
    if (loops.size() == 2) {
        if (std::optional<UvLoop> band =
                two_rail_band(surface, loops[0], loops[1], u_periodic, v_periodic, face.reversed, tolerance))
            return outer_only(std::move(*band));
    }

    if (loops.size() >= 3 && every_outer_loop_crosses_a_seam(surface, loops, u_periodic, v_periodic)) {
        if (std::optional<std::vector<UvLoop>> rebuilt = general_band(surface, loops, u_periodic, v_periodic, tolerance)) {
            loops.clear();
            // The rebuilt role is not the outer one, so assemble chooses the outer loop by area.
            for (UvLoop& l : *rebuilt) loops.push_back({std::move(l.uv), LoopRole::rebuilt, std::move(l.points)});
        }
    }
    return assemble(surface, std::move(loops));
}

}  // namespace

std::optional<FaceBoundary> build_face_boundary(const PreparedFace& face, const UvSurface& surface,
                                                EdgePolylineMap& edge_polylines, SegmentSet& segments,
                                                double tolerance)
{
    // Edges are sampled at a quarter of the face's tolerance: 0.1 for the face gives 0.025 here.
    SampledFaceLoops sampled = sample_prepared_loops(face, surface, edge_polylines, segments, tolerance * 0.25);
    std::optional<FaceBoundary> boundary = boundary_of_loops(face, surface, sampled, tolerance);
    // The normals are moved last; boundary_of_loops uses up the sampled loops but leaves these in
    // place.
    if (boundary) boundary->known_normals = std::move(sampled.known_normals);
    return boundary;
}

}  // namespace morvalden
