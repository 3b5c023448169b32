#pragma once
// Removes convex cutter volumes (the openings of a wall or slab) from a convex host
// mesh by plane clipping alone. Declines, returning nothing, when the host or a
// cutter is not a convex solid, so the caller can fall back to a general boolean.

#include <optional>
#include <span>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "core/vec.h"

namespace morvalden {

// A face plane: the first corner of the triangle that defined it and its unit normal.
struct FacePlane {
    Vec3 point;
    Vec3 normal;
};

// 1e-6 of the largest extent of the mesh's positions, at least 1e-6.
double convexity_tolerance(const TriangleMesh& mesh);

// The distinct face planes of a mesh wound counter-clockwise seen from outside,
// in the order found; nothing when it has no whole triangle or a position lies
// more than the convexity tolerance in front of a plane. Throws InternalError on
// a triangle index beyond the positions.
std::optional<std::vector<FacePlane>> convex_mesh_planes(const TriangleMesh& mesh);

// Each cutter's planes moved outward by its convexity tolerance, cutters in order;
// nothing at the first cutter that is not a convex solid.
std::optional<std::vector<std::vector<FacePlane>>> enlarged_cutter_planes(std::span<const TriangleMesh> cutters);

// The host minus every cutter: host triangles near a cutter are split into the
// pieces outside it (the host's winding kept, no shared vertices), and each
// cutter's surface inside the host is added inside out as the opening's walls.
// No cutters: a copy of the host. Nothing when the host or a cutter is not a convex
// solid (fewer than four face planes counts as not a solid). The result has one
// normal per vertex when the host has, else none (walls follow the host).
std::optional<TriangleMesh> subtract_convex_cutter_from_mesh(const TriangleMesh& host,
                                                             std::span<const TriangleMesh> cutters);

}  // namespace morvalden
