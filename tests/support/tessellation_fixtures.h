#pragma once
// B-reps built in code for the tessellation probe, beside those of
// support/trim_fixtures.h and support/closed_face_fixtures.h.

#include <cstdint>
#include <utility>
#include <vector>

#include "support/closed_face_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden::test {

// The box [-2, 2] x [-2, 2] x [0, 2] with a vertical hole of radius 1 through
// it about the z axis: the top and bottom faces carry the hole's circles as
// hole loops, the bore is a cylinder face bounded by the two circles (no seam
// edge) facing its axis. Edge polylines only.
inline TrimmedBrep box_with_hole_brep()
{
    const PolygonFaces box = box_polygons({-2, -2, 0}, {2, 2, 2});
    TrimBrepBuilder b(TrimKind::polylines);
    const std::uint64_t bottom = add_full_circle(b, 1.0, 0.0, 32);
    const std::uint64_t top = add_full_circle(b, 1.0, 2.0, 32);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edge_ends;
    std::vector<std::uint64_t> edge_ids;
    const auto edge_of = [&](std::uint32_t p, std::uint32_t q) -> std::pair<std::uint64_t, bool> {
        for (std::size_t e = 0; e < edge_ends.size(); ++e) {
            if (edge_ends[e] == std::pair{p, q}) return {edge_ids[e], false};
            if (edge_ends[e] == std::pair{q, p}) return {edge_ids[e], true};
        }
        edge_ends.push_back({p, q});
        edge_ids.push_back(b.add_edge(Curve{Curve::Line{box.points[p], box.points[q]}}, {box.points[p], box.points[q]}));
        return {edge_ids.back(), false};
    };
    const Curve unused = uv_line({0, 0}, {0, 0});  // polyline-traced coedges store no pcurve
    for (const auto& ring : box.faces) {
        b.begin_face(b.add_surface(polygon_plane(box.points, ring)));
        b.begin_loop();
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const auto [e, backward] = edge_of(ring[k], ring[(k + 1) % ring.size()]);
            b.add_use(e, backward, unused);
        }
        const double z = box.points[ring[0]].z;
        const bool flat = box.points[ring[1]].z == z && box.points[ring[2]].z == z;
        if (!flat) continue;
        // Seen from outside the hole runs clockwise: against the circle on top,
        // along it at the bottom (whose outside is below).
        b.begin_loop(true);
        b.add_use(z > 0 ? top : bottom, z > 0, unused);
    }
    b.begin_face(b.add_surface(Surface{Surface::Cylinder{frame_at_height(0.0), 1.0}}), true);
    b.begin_loop();
    b.add_use(bottom, false, unused);
    b.begin_loop(true);
    b.add_use(top, true, unused);
    return b.take();
}

}  // namespace morvalden::test
