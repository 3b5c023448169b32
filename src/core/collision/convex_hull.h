#pragma once
// C. B. Barber, D. P. Dobkin, H. Huhdanpaa, "The Quickhull algorithm for convex hulls", 1996.
//
// The convex hull of a point set by quickhull with a tolerance scaled to the
// coordinates (1e-10 of the greatest absolute coordinate). Collision shapes
// fall back to it (core/collision/collision_hull.h).
//
// What callers may rely on:
//  - Triangles wind counter-clockwise seen from outside: (b - a) x (c - a)
//    points away from the hull.
//  - The output is fixed by the input order, as if every step took the face
//    whose farthest outside point is farthest (the later face on a tie), found
//    the faces that point sees, and handed each freed point to the first live
//    face, in order of creation, that it lies outside of. Faces are found by
//    walking neighbours, so a point that sees two patches of faces not joined
//    within the tolerance sees only the patch it starts from.
//  - Points with an infinite or NaN coordinate are left out. Fewer than four
//    points, or points within the tolerance of one point, line or plane, give
//    no hull (both lists empty). Duplicates never become extra vertices.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

struct HullMesh {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> triangles;  // three vertex numbers each

    std::size_t triangle_count() const noexcept { return triangles.size() / 3; }
    friend bool operator==(const HullMesh&, const HullMesh&) = default;
};

// One face of a hull under construction.
struct HullFace {
    std::array<std::uint32_t, 3> vertices{};  // point numbers; (b - a) x (c - a) points outward
    Vec3 normal;                              // unit, outward
    double offset = 0.0;                      // normal . a
};

// The face (a, b, c) turned away from `interior`: its unit normal, (0, 0, 1)
// when (b - a) x (c - a) is not longer than 1e-30; when that normal points
// toward the interior it is negated and b and c change places. The point
// numbers index `points` (InternalError when out of range).
HullFace hull_face_from_points(std::span<const Vec3> points, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                               Vec3 interior);

// Vertices are numbered in order of first use by the faces, faces listed in
// order of creation. Throws InternalError beyond 0xFFFFFFFF points.
HullMesh quickhull_points(std::span<const Vec3> points);

}  // namespace morvalden
