#include "uv_meshing/delaunay/normal_winding.h"

#include "core/vec3_pair.h"

namespace morvalden {

// Two triangles go through each step, one in each lane, which takes the steps
// of turns_along in its order: the choices are those of one at a time, for
// fewer instructions in a loop over every triangle of a filled face.
void orient_triangles_by_normals(std::span<const IndexTriangle> triangles, std::span<const Vec3> positions,
                                 std::span<const Vec3> normals, std::uint32_t* out) noexcept
{
    const Vec3* const position = positions.data();
    const Vec3* const normal = normals.data();
    const auto put = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, bool along) {
        *out++ = a;
        *out++ = along ? b : c;
        *out++ = along ? c : b;
    };
    const auto corner = [](const IndexTriangle& t, int k) { return static_cast<std::uint32_t>(t[k]); };
    std::size_t k = 0;
    for (; k + 1 < triangles.size(); k += 2) {
        const IndexTriangle& s = triangles[k];
        const IndexTriangle& t = triangles[k + 1];
        const std::uint32_t a0 = corner(s, 0), b0 = corner(s, 1), c0 = corner(s, 2);
        const std::uint32_t a1 = corner(t, 0), b1 = corner(t, 1), c1 = corner(t, 2);
        const Vec3Pair a = pair_of(position[a0], position[a1]);
        const Vec3Pair area = cross(pair_of(position[b0], position[b1]) - a, pair_of(position[c0], position[c1]) - a);
        const Vec3Pair normal_sum =
            pair_of(normal[a0], normal[a1]) + pair_of(normal[b0], normal[b1]) + pair_of(normal[c0], normal[c1]);
        const DoublePair d = dot(area, normal_sum);
        put(a0, b0, c0, d[0] >= 0.0);
        put(a1, b1, c1, d[1] >= 0.0);
    }
    if (k < triangles.size()) {
        const IndexTriangle& t = triangles[k];
        const std::uint32_t a = corner(t, 0), b = corner(t, 1), c = corner(t, 2);
        put(a, b, c, turns_along(position[b] - position[a], position[c] - position[a], normal[a], normal[b], normal[c]));
    }
}

}  // namespace morvalden
