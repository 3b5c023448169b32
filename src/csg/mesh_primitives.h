#pragma once
// Solids described by parameters, as flat-shaded triangle meshes: every
// triangle has three vertices of its own carrying its face normal, runs
// counter-clockwise seen from outside, and is left out when its cross product
// is not longer than 1e-30 (at poles, apexes and zero sizes). Circular
// primitives take max(segments, 3) facets around, at most kMaxCircleSegments
// (core/segment_count.h); the angle after the last facet is computed from
// index 0, so a circle closes exactly.

#include <cstdint>
#include <span>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

// The local point (a, b, c) stands for origin + a x + b y + c z; the axes are
// used as given, so a frame may scale.
struct MeshFrame {
    Vec3 origin;
    Vec3 x{1.0, 0.0, 0.0};
    Vec3 y{0.0, 1.0, 0.0};
    Vec3 z{0.0, 0.0, 1.0};

    friend bool operator==(const MeshFrame&, const MeshFrame&) = default;
};

// A right-handed unit frame whose z is the axis ((0, 0, 1) for an axis not
// longer than 1e-30); x is z crossed with a world axis chosen away from z.
// The axis (0, 0, 1) gives x = (0, 1, 0) and y = (-1, 0, 0).
MeshFrame frame_from_axis_placement(Vec3 origin, Vec3 axis) noexcept;

// The box [0, sx] x [0, sy] x [0, sz] of the frame: faces z = 0, z = sz, y = 0,
// y = sy, x = 0, x = sx, two triangles each.
TriangleMesh mesh_box(const MeshFrame& frame, double sx, double sy, double sz);

// A box whose top (at height z) is shortened to ltx along x, clamped to [0, x].
// A negative or NaN x has no wedge: empty mesh.
TriangleMesh mesh_wedge(const MeshFrame& frame, double x, double y, double z, double ltx);

// Bottom radius r1 in the frame's xy plane, top radius r2 at height h along z;
// per facet its bottom cap, top cap and two side triangles.
TriangleMesh mesh_frustum(const MeshFrame& frame, std::uint64_t segments, double height, double bottom_radius,
                          double top_radius);
TriangleMesh mesh_cylinder(const MeshFrame& frame, std::uint64_t segments, double height, double radius);
// Top radius max(radius - tan(semi_angle) height, 0).
TriangleMesh mesh_cone_by_semi_angle(const MeshFrame& frame, std::uint64_t segments, double height, double radius,
                                     double semi_angle);

// World axes, n facets around z and max(n / 2, 2) rings from the north pole.
TriangleMesh mesh_sphere(Vec3 centre, std::uint64_t segments, double radius);

// n facets around both circles.
TriangleMesh mesh_torus(const MeshFrame& frame, std::uint64_t segments, double major_radius, double minor_radius);

// The cube of side 2 s spanning [-s, s] along the frame's x and y, behind its
// xy plane (on the -z side; the +z side when flipped) down to depth 2 s.
TriangleMesh mesh_half_space_box(const MeshFrame& frame, bool flip, double size);

// The half-space cut to the box at `corner` with `extent`, by a boolean
// intersection with a half-space cube four times the largest extent.
TriangleMesh mesh_boxed_half_space(const MeshFrame& frame, bool flip, Vec3 corner, Vec3 extent);

// Faces fanned from their first index: (f0, f(i-1), f(i)) with keep_order,
// else (f0, f(i), f(i-1)); a triangle naming a point out of range is skipped.
TriangleMesh polyhedron_to_mesh(std::span<const Vec3> points, std::span<const std::vector<std::uint64_t>> faces,
                                bool keep_order);

// A copy with positions mapped, normals mapped by the normalised inverse
// transpose (right under non-uniform scale and shear), and windings reversed
// by a mirroring transform.
TriangleMesh transform_mesh(const TriangleMesh& mesh, const Transform& transform);

}  // namespace morvalden
