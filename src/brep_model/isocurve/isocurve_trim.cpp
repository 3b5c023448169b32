/*
 * Cuts an isocurve into the runs that lie inside a face's trim rings, and decides whether a face
 * counts as flat. Trimming classifies evenly spaced samples one after another, merges consecutive
 * inside samples into a run, then refines each end of the run against the rings between the last
 * inside sample and its outside neighbour. The flatness test goes from the surface type to the
 * control net and samples normals only when neither settles it.
 */
#include "brep_model/isocurve/isocurve_trim.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "parameter_space/near_planarity.h"

namespace morvalden {
namespace {

// The angle is about sqrt(2 * 1.5e-8) = 1.73e-4 radians, or 0.0099 degrees.
constexpr double kDisplayPlanarCosine = 0.999999985;

// Even-odd count of the ray from (u, v) toward increasing u across the ring.
bool inside_ring(std::span<const Vec2> ring, double u, double v) noexcept
{
    bool inside = false;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 q = ring[i], r = ring[(i + 1) % n];
        // The half-open test on v counts a vertex shared by a rising pair of edges once, and skips
        // level edges, so the division never sees r.y equal to q.y.
        if ((v < q.y) != (v < r.y) && u < q.x + (v - q.y) * (r.x - q.x) / (r.y - q.y)) inside = !inside;
    }
    return inside;
}

bool sample_inside(Vec2 p, std::span<const Vec2> outer, std::span<const UvRing> holes, double tol)
{
    if (outer.size() < 3) return point_near_loop_ring(outer, p.x, p.y, tol);
    // Nearness to the outer ring is tested before the holes, so it wins even for a point that is
    // also inside a hole.
    if (point_near_loop_ring(outer, p.x, p.y, tol)) return true;
    if (!inside_ring(outer, p.x, p.y)) return false;
    for (const UvRing& hole : holes) {
        if (hole.size() <= 2) continue;
        if (inside_ring(hole, p.x, p.y) && !point_near_loop_ring(hole, p.x, p.y, tol)) return false;
    }
    return true;
}

bool nurbs_net_is_planar(const NurbsSurface& s)
{
    const std::vector<Vec3>& p = s.control_points;
    if (p.empty()) return true;
    double spread = 0.0;
    for (const Vec3& q : p) spread = std::max(spread, distance(q, p[0]));
    if (!(spread > 0.0)) return true;
    const double tol = spread * 1e-6;
    const auto far_from_first = [&](const Vec3& q) { return distance(q, p[0]) > tol; };
    const auto a = std::find_if(p.begin() + 1, p.end(), far_from_first);
    if (a == p.end()) return true;
    const Vec3 da = *a - p[0];
    for (auto b = a + 1; b != p.end(); ++b) {
        if (!far_from_first(*b)) continue;
        const Vec3 n = cross(da, *b - p[0]);
        const double len = length(n);
        // len / length(da) is the distance of b from the line through p[0] and a. Points within
        // tol of that line would give an unreliable normal, so the search moves on; if none is
        // left, the net is a line and counts as flat.
        if (len <= length(da) * tol) continue;
        const Vec3 unit = n / len;
        return std::all_of(p.begin(), p.end(), [&](const Vec3& q) { return std::fabs(dot(q - p[0], unit)) <= tol; });
    }
    return true;
}

}  // namespace

void trim_isocurve_to_face_loops(std::optional<double> fixed_u, std::optional<double> fixed_v,
                                 std::pair<double, double> range, std::span<const Vec2> outer,
                                 std::span<const UvRing> holes, double tolerance, std::vector<IsocurvePiece>& out)
{
    if (fixed_u.has_value() == fixed_v.has_value()) return;
    const double lo = range.first, hi = range.second;
    const auto free_at = [&](std::uint64_t i) {
        return lo + (static_cast<double>(i) / static_cast<double>(kIsocurveLastSample)) * (hi - lo);
    };
    const auto point_at = [&](std::uint64_t i) { return fixed_u ? Vec2{*fixed_u, free_at(i)} : Vec2{free_at(i), *fixed_v}; };

    bool open = false;
    std::uint64_t first = 0, last = 0;
    // Runs at every outside sample, so it must do nothing when no run is open. A run of one sample
    // is dropped.
    const auto close_run = [&]() {
        const bool was_open = open;
        open = false;
        if (!was_open || first >= last) return;
        IsocurvePiece piece{fixed_u, fixed_v, std::nullopt, std::nullopt, first, last, range};
        if (first > 0) {
            // The segment goes from outside to inside, so the last crossing is the one nearest the
            // run. With range 0 to 48, first = 10 and t = 0.25, start is 9.25. Without a crossing,
            // start stays empty.
            if (const auto t = last_loop_crossing_on_segment(outer, holes, point_at(first - 1), point_at(first))) {
                piece.start = free_at(first - 1) + *t * (free_at(first) - free_at(first - 1));
            }
        }
        if (last < kIsocurveLastSample) {
            // Walked backwards from the outside sample: with last = 20 and t = 0.25, the same
            // range gives end = 20.75.
            if (const auto t = last_loop_crossing_on_segment(outer, holes, point_at(last + 1), point_at(last))) {
                piece.end = free_at(last + 1) + *t * (free_at(last) - free_at(last + 1));
            }
        }
        out.push_back(piece);
    };
    for (std::uint64_t i = 0; i <= kIsocurveLastSample; ++i) {
        if (sample_inside(point_at(i), outer, holes, tolerance)) {
            last = i;
            if (!open) {
                open = true;
                first = i;
            }
        } else {
            close_run();
        }
    }
    // A run that reaches the last sample meets no outside sample to close it.
    close_run();
}

bool face_is_planar(const Surface& surface, const UvSurface& adaptor, std::span<const Vec2> outer,
                    std::span<const std::vector<Vec2>> holes)
{
    if (surface.as<Surface::Plane>()) return true;
    if (const auto* nurbs = surface.as<Surface::Nurbs>()) {
        if (nurbs_net_is_planar(*nurbs)) return true;
    }
    std::vector<std::vector<Vec2>> loops;
    loops.reserve(1 + holes.size());
    loops.emplace_back(outer.begin(), outer.end());
    loops.insert(loops.end(), holes.begin(), holes.end());
    return face_is_nearly_planar(adaptor, loops, kDisplayPlanarCosine);
}

}  // namespace morvalden
