#pragma once
// Whether a trimmed face is flat enough to be meshed as planar: unit normals
// sampled along its loops and at up to 16 interior points must all stay within
// a cosine limit of the first usable one. The face mesher asks with 0.9993
// (about 2.14 degrees); the display isocurves with 0.999999985.

#include <span>
#include <vector>

#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

// Even-odd crossing rule toward increasing x; the polygon closes implicitly.
// Points exactly on an edge fall on either side; an empty polygon contains nothing.
bool point_in_polygon(std::span<const Vec2> polygon, double x, double y) noexcept;

// The interior points the planarity test samples: the grid at 1/5 .. 4/5 of
// the outer loop's box, x-major, that point_in_polygon puts inside the outer
// loop and in no hole. None when the outer loop has fewer than 3 points.
std::vector<Vec2> near_planarity_interior_points(std::span<const std::vector<Vec2>> loops);

// Normals a caller evaluated before at some (u, v), each the surface's normal
// there bit for bit, found by the exact bits of the (u, v).
class NormalsOnRecord {
public:
    // The normal on record at (u, v), or nullptr when there is none.
    virtual const Vec3* find(Vec2 uv) const = 0;

protected:
    ~NormalsOnRecord() = default;
};

// loops: the outer loop first, then the holes, each closed implicitly. Planes
// answer true without evaluating a normal. Normals no longer than 1e-30 (poles)
// or NaN are skipped; when none is usable the face counts as planar. The test
// is against the first usable normal, not symmetric.
// With loop_normals, the normals evaluated at the loop points are left there,
// surface.normal of the loops' points in order (loop after loop): all of them
// when the answer is true, the first ones up to the one that failed when
// false, none for a plane. Meshers take them instead of evaluating again.
// A loop point whose normal is on record in `known` takes that one instead of
// evaluating it; the answer and the normals left are the same either way.
bool face_is_nearly_planar(const UvSurface& surface, std::span<const std::vector<Vec2>> loops, double cos_limit,
                           std::vector<Vec3>* loop_normals = nullptr, const NormalsOnRecord* known = nullptr);

}  // namespace morvalden
