#pragma once
// Winds a fill's triangles with the surface: a triangle keeps its corners when
// its area vector agrees with the sum of its corners' normals, and is turned
// otherwise. The fill's sliver scan winds the triangles it looks at through
// the same step, so both give the same corners bit for bit.

#include <cstdint>
#include <span>

#include "uv_meshing/delaunay/region_triangulation.h"
#include "core/vec.h"

namespace morvalden {

// Whether a triangle with edges e = b - a and f = c - a, and corner normals
// na, nb, nc, turns along them: (e x f) . (na + nb + nc) is not negative, a
// NaN counting as against. The steps are those of core/vec.h in their order.
[[gnu::always_inline]] inline bool turns_along(Vec3 e, Vec3 f, Vec3 na, Vec3 nb, Vec3 nc) noexcept
{
    return dot(cross(e, f), na + nb + nc) >= 0.0;
}

// The triangles as 32-bit corners, three a triangle into out (which has room
// for them): a triangle a, b, c stays as it is when it turns along its
// corners' normals, and is reversed (a, c, b) otherwise. The corners must be
// below 2^32 and index both lists.
void orient_triangles_by_normals(std::span<const IndexTriangle> triangles, std::span<const Vec3> positions,
                                 std::span<const Vec3> normals, std::uint32_t* out) noexcept;

}  // namespace morvalden
