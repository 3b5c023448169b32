#pragma once
// On a face that wraps (nearly) all the way around a surface closed in u, the
// triangulation of the cut-open parameter region may join points from the two
// ends of the u range across the whole region; those triangles cross the seam
// and are dropped.

#include <cstdint>
#include <span>
#include <vector>

#include "uv_meshing/delaunay/region_triangulation.h"
#include "parameter_space/uv_box.h"
#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

// Whether the filter applies: the surface is closed in u over a domain of
// non-zero u-span, and the region covers at least 80 % of that span.
bool seam_filter_applies(const UvSurface& surface, const UvBox& box);

struct SeamInput {
    std::span<const Vec2> uv;      // the caller's parameters, one per point
    std::span<const Vec2> plane;   // normalised positions, one per point
    std::span<const Vec3> xyz;     // 3-D points, covering every loop index
    std::span<const IndexLoop> loops;
    double tolerance_3d = 0.0;
};

// Drops, keeping order, the triangles with an edge between two points that
// are not on the seam and lie more than half the box's u-extent apart. Seam
// points are consecutive loop points at one 3-D place (within the tolerance)
// but apart in the plane (by more than 1e-6).
void filter_seam_spanning_triangles(std::vector<IndexTriangle>& triangles, const SeamInput& input, const UvBox& box);

// The same over triangles as 32-bit corners, three a triangle (a shorter
// remainder is dropped), wound either way: a triangle spans the seam or not
// whatever the order of its corners.
void filter_seam_spanning_corners(std::vector<std::uint32_t>& corners, const SeamInput& input, const UvBox& box);

}  // namespace morvalden
