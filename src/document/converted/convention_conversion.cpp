/*
 * Carries points, meshes, Bezier segments and boxes into a convention. The mesh, segment and box
 * converters each build the axis map from the convention and send positions through one shared
 * point function, so pieces converted with the same convention and scale stay aligned.
 */
#include "document/converted/convention_conversion.h"

#include <utility>

#include "core/numeric.h"

namespace morvalden {

Transform convention_axis_map(const Convention& c)
{
    return {axis_direction(c.x), axis_direction(c.y), axis_direction(c.z), {}};
}

Vec3 convert_point_by_convention(const Transform& axis_map, Vec3 p, double scale) noexcept
{
    return apply_direction(axis_map, p) * scale;
}

TriangleMesh convert_mesh_by_convention(const Convention& c, const TriangleMesh& mesh, double scale)
{
    const Transform map = convention_axis_map(c);
    TriangleMesh out;
    out.positions.reserve(mesh.positions.size());
    for (Vec3 p : mesh.positions) out.positions.push_back(convert_point_by_convention(map, p, scale));
    out.normals.reserve(mesh.normals.size());
    for (Vec3 n : mesh.normals) out.normals.push_back(apply_direction(map, n));
    out.uvs = mesh.uvs;
    // These coordinates are world-space lengths, so they scale with the positions: at scale 1000,
    // (0.5, 1) becomes (500, 1000).
    if (mesh.has_uvs)
        for (Vec2& uv : out.uvs) uv = uv * scale;
    out.has_uvs = mesh.has_uvs;
    out.colors = mesh.colors;
    out.indices = mesh.indices;
    const bool mirrors = transform_determinant(map) < 0.0;
    // The map carries no scale, so the sign depends on the axes alone. Axes +x, -y, +z give -1;
    // with a left-handed target both sides are true and the order stays.
    if (mirrors != c.left_handed) {
        // Rounds down to whole triangles, so that i + 2 stays in range: 8 indices give 6.
        const std::size_t complete = out.indices.size() / 3 * 3;
        for (std::size_t i = 0; i < complete; i += 3) std::swap(out.indices[i + 1], out.indices[i + 2]);
    }
    return out;
}

CubicBezierSegment convert_bezier_by_convention(const Convention& c, const CubicBezierSegment& s, double scale)
{
    const Transform map = convention_axis_map(c);
    CubicBezierSegment out = s;
    out.p0 = convert_point_by_convention(map, s.p0, scale);
    out.p1 = convert_point_by_convention(map, s.p1, scale);
    out.p2 = convert_point_by_convention(map, s.p2, scale);
    out.p3 = convert_point_by_convention(map, s.p3, scale);
    return out;
}

Box3 convert_bounds_by_convention(const Convention& c, const Box3& box, double scale)
{
    const Transform map = convention_axis_map(c);
    const Vec3 a = convert_point_by_convention(map, box.min, scale);
    const Vec3 b = convert_point_by_convention(map, box.max, scale);
    Box3 out;
    // A negative axis swaps the corners: with x code 3, an x range of 1 to 4 maps to -1 and -4,
    // which must be sorted again.
    out.min = {min_first_on_nan(a.x, b.x), min_first_on_nan(a.y, b.y), min_first_on_nan(a.z, b.z)};
    out.max = {max_first_on_nan(a.x, b.x), max_first_on_nan(a.y, b.y), max_first_on_nan(a.z, b.z)};
    return out;
}

}  // namespace morvalden
