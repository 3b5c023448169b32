/*
 * Turns an extrusion record into 3-D polylines for display, in two independent ways. Feature edges
 * place the profile outlines at both ends and run a line along the sweep from each flagged corner,
 * all through extrusion_point, so they follow scale and twist. Iso-lines flatten each loop, place
 * it once and then only shift copies along the vector, so scale and twist have no effect on them.
 * Both return an empty list for an unusable profile.
 */
#include "extrusion/extrusion_edges.h"

#include <algorithm>
#include <cmath>

#include "brep_tessellation/face/extrusion_face_mesher.h"
#include "core/numeric.h"
#include "extrusion/extrusion_mesh_ops.h"
#include "extrusion/extrusion_surface.h"
#include "extrusion/profile_loops.h"

namespace morvalden {

std::vector<Polyline3> extrusion_edges(const ExtrusionSolid& record, float quality)
{
    std::vector<Polyline3> out;
    if (!extrusion_profiles_usable(record)) return out;
    const PreparedLoops loops = prepare_profile_loops(record);
    const double h = wall_height_step(record, loops.outer, loops.holes, quality);
    const double size = extrusion_size(record);
    for (const ProfileOutline& o : profile_outlines(record, quality)) {
        if (o.points.size() <= 1) continue;
        for (const double t : {0.0, 1.0}) {
            Polyline3 ring;
            ring.reserve(o.points.size() + 1);
            for (const Vec2 p : o.points) ring.push_back(extrusion_point(record, p.x, p.y, t));
            if (o.closed) ring.push_back(ring.front());
            out.push_back(std::move(ring));
        }
        for (std::size_t i = 0; i < o.points.size(); ++i) {
            if (!o.corners[i]) continue;
            const Vec3 corner{o.points[i].x, o.points[i].y, 0.0};
            // Four equal control points shrink the profile to a single point, so the wall's height
            // sampler can serve one line. Size and height step come from the whole extrusion,
            // since the point itself has no extent.
            const ExtrusionSurface line({CubicSegment{corner, corner, corner, corner}}, record, false);
            Polyline3 edge;
            for (const double v : sample_extrusion_height_parameters(line, size, h, quality)) {
                edge.push_back(extrusion_point(record, corner.x, corner.y, clamp_value(v, 0.0, 1.0)));
            }
            out.push_back(std::move(edge));
        }
    }
    return out;
}

std::vector<Polyline3> extrusion_isocurves(const ExtrusionSolid& record, std::uint64_t intermediate_rings)
{
    std::vector<Polyline3> out;
    if (!extrusion_profiles_usable(record)) return out;
    const double tol = record.outer.empty() ? 1e-9 : std::max(0.001 * profile_coordinate_spread(record.outer), 1e-9);
    const Transform& place = record.placement;
    const auto visit = [&](const CubicProfile& loop) {
        const FlatProfile flat = flatten_profile(loop, tol);
        const std::size_t count = flat.points.size();
        // Zero intermediate rings switch the loop off entirely, its end rings included.
        if (count < 3 || intermediate_rings == 0) return;
        std::vector<Vec3> P;
        P.reserve(count);
        for (const Vec2 p : flat.points) P.push_back(place.translation + place.x * p.x + place.y * p.y);
        const bool closed = !profile_is_open(loop);
        std::vector<std::size_t> smooth;
        for (std::size_t i = 0; i < count; ++i) {
            if (i >= flat.corners.size() || !flat.corners[i]) smooth.push_back(i);
        }
        if (smooth.empty()) return;

        out.push_back(offset_polyline(P, record.vector, closed, 0.0));
        for (std::uint64_t k = 1; k <= intermediate_rings; ++k) {
            out.push_back(offset_polyline(
                P, record.vector, closed, static_cast<double>(k) / (static_cast<double>(intermediate_rings) + 1.0)));
        }
        out.push_back(offset_polyline(P, record.vector, closed, 1.0));

        double total = 0.0;
        // flatten_profile flags both ends of an open loop as corners, so wrapping to a neighbour
        // matters only at the seam of a closed loop.
        for (const std::size_t i : smooth) {
            const Vec3 e1 = P[i] - P[(i + count - 1) % count];
            const Vec3 e2 = P[(i + 1) % count] - P[i];
            const double l1 = length(e1), l2 = length(e2);
            if (l1 > 1e-30 && l2 > 1e-30) total += std::acos(clamp_value(dot(e1 / l1, e2 / l2), -1.0, 1.0));
        }
        // A full circle turns by 2 pi, which is 4 quarters; with 3 intermediate rings that asks
        // for 12 lines.
        const std::uint64_t quarters = std::max<std::uint64_t>(saturating_round<std::uint64_t>(total / 1.5707963267948966), 1);
        std::uint64_t lines = 0;
        if (__builtin_mul_overflow(intermediate_rings, quarters, &lines)) lines = ~std::uint64_t{0};
        if (lines < 3) lines = 2;
        const auto s = static_cast<unsigned __int128>(smooth.size());
        for (std::uint64_t j = 0; j < lines; ++j) {
            // Spreads the lines evenly by index, not by length: 3 lines over 8 smooth points take
            // entries 0, 2 and 5. The product is formed in 128 bits because j * s may not fit in
            // 64.
            const std::size_t idx = smooth[static_cast<std::size_t>(static_cast<unsigned __int128>(j) * s / lines)];
            out.push_back({P[idx], P[idx] + record.vector});
        }
    };
    visit(record.outer);
    for (const CubicProfile& hole : record.holes) visit(hole);
    return out;
}

}  // namespace morvalden
