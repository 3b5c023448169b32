#pragma once
// Geometry into a host's convention: a signed permutation of the axes followed
// by a uniform scale s, which the caller works out (convention_scale). Points
// are mapped and scaled, normals only mapped (not renormalised); triangles are
// reversed when the map mirrors and the target is right-handed, or the map does
// not mirror and the target is left-handed. Pure: inputs are not changed.

#include "core/bounds.h"
#include "document/converted/convention.h"
#include "core/mesh/triangle_mesh.h"
#include "core/nurbs/cubic_bezier.h"

namespace morvalden {

// The linear part of the axis map: columns dir(x), dir(y), dir(z), translation zero.
Transform convention_axis_map(const Convention& c);

Vec3 convert_point_by_convention(const Transform& axis_map, Vec3 p, double scale) noexcept;

// Indices after the last complete triangle are kept as they are.
TriangleMesh convert_mesh_by_convention(const Convention& c, const TriangleMesh& mesh, double scale);

// Control points mapped; weights unchanged.
CubicBezierSegment convert_bezier_by_convention(const Convention& c, const CubicBezierSegment& s, double scale);

// Both corners mapped, then the per-axis minimum and maximum; where a comparison
// meets NaN, the mapped minimum corner's value is kept.
Box3 convert_bounds_by_convention(const Convention& c, const Box3& box, double scale);

}  // namespace morvalden
