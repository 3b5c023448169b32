#pragma once
// The three-dimensional convex hull of a point set as a flat-shaded triangle
// mesh (csg/mesh_primitives.h describes the triangles).

#include <span>

#include "core/mesh/triangle_mesh.h"
#include "core/vec.h"

namespace morvalden {

// Duplicates (equal bit patterns) and points with a non-finite coordinate are
// left out first. The hull grows from a tetrahedron of extreme points by
// adding, one at a time, the point farthest outside any face, with the
// tolerance eps = 1e-9 max(1, largest extent of the points' box): a point
// within eps of the hull is not added. Fewer than four points, or points all
// within eps of one line or plane, give an empty mesh.
TriangleMesh convex_hull(std::span<const Vec3> points);

}  // namespace morvalden
