/*
 * Generates vertices from a few parameters and emits them as loose triangles through
 * add_flat_triangle, so outward facing rests entirely on the order in which each caller lists its
 * corners. Flat solids go through add_quad and a local frame, while round ones step over facets
 * whose angles come from facet_angle. Cylinder and cone reduce to the frustum, and the half-space
 * cube to the box. The boxed half-space alone takes a longer path: two meshes become polygon
 * lists, are intersected by csg_boolean and turn back into a mesh. No state is kept between calls.
 */
#include "csg/mesh_primitives.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/numeric.h"
#include "core/segment_count.h"
#include "csg/csg_boolean.h"
#include "csg/polygon_mesh.h"

namespace morvalden {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The axes are not normalised here, so their lengths scale a, b and c.
Vec3 local_point(const MeshFrame& f, double a, double b, double c) noexcept
{
    return f.origin + f.x * a + f.y * b + f.z * c;
}

// (p, q, r) and (p, r, s).
void add_quad(TriangleMesh& mesh, Vec3 p, Vec3 q, Vec3 r, Vec3 s)
{
    add_flat_triangle(mesh, p, q, r);
    add_flat_triangle(mesh, p, r, s);
}

// Angle of facet boundary i of n; i = n is taken as 0 so circles close exactly.
double facet_angle(std::uint64_t i, std::uint64_t n) noexcept
{
    // Without the remainder the last boundary would be taken at 2 pi, whose computed sine is not
    // exactly 0, leaving a hairline gap to the first facet. n must not be zero, which the callers
    // ensure by clamping the segment count.
    return static_cast<double>(i % n) * kTwoPi / static_cast<double>(n);
}

}  // namespace

MeshFrame frame_from_axis_placement(Vec3 origin, Vec3 axis) noexcept
{
    const Vec3 z = normalized_or_z(axis);
    const Vec3 zz = normalized_or_z(z);
    const double ax = std::fabs(zz.x), ay = std::fabs(zz.y), az = std::fabs(zz.z);
    Vec3 helper;
    // The helper is never the axis of zz's largest component, so the cross product below stays
    // well away from zero length. For the axis (0, 3, 0) the helper is (0, 0, 1), giving x = (1,
    // 0, 0) and y = (0, 0, -1).
    if (ax >= ay && ax >= az) helper = {0.0, 1.0, 0.0};
    else if (ay < az) helper = {1.0, 0.0, 0.0};
    else helper = {0.0, 0.0, 1.0};
    const Vec3 x = normalized_or_z(cross(zz, helper));
    return {origin, x, cross(zz, x), z};
}

TriangleMesh mesh_box(const MeshFrame& frame, double sx, double sy, double sz)
{
    // Each index picks the near (0) or far (1) side, so P(1, 0, 1) is the local point (sx, 0, sz).
    const auto P = [&](int i, int j, int k) { return local_point(frame, i * sx, j * sy, k * sz); };
    TriangleMesh mesh;
    add_quad(mesh, P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0));
    add_quad(mesh, P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1));
    add_quad(mesh, P(0, 0, 0), P(1, 0, 0), P(1, 0, 1), P(0, 0, 1));
    add_quad(mesh, P(0, 1, 0), P(0, 1, 1), P(1, 1, 1), P(1, 1, 0));
    add_quad(mesh, P(0, 0, 0), P(0, 0, 1), P(0, 1, 1), P(0, 1, 0));
    add_quad(mesh, P(1, 0, 0), P(1, 1, 0), P(1, 1, 1), P(1, 0, 1));
    return mesh;
}

TriangleMesh mesh_wedge(const MeshFrame& frame, double x, double y, double z, double ltx)
{
    // Written as a negation so that NaN is turned away too; it also keeps the clamp's bounds in
    // order.
    if (!(x >= 0.0)) return {};
    const double j = clamp_value(ltx, 0.0, x);  // NaN stays NaN: the top triangles drop out
    const auto Q = [&](double a, double b, double c) { return local_point(frame, a, b, c); };
    TriangleMesh mesh;
    add_quad(mesh, Q(0, 0, 0), Q(0, y, 0), Q(x, y, 0), Q(x, 0, 0));
    add_quad(mesh, Q(0, 0, z), Q(j, 0, z), Q(j, y, z), Q(0, y, z));
    // With ltx = 0, j is 0 and the two upper corners merge: this quad and its opposite keep one
    // triangle each, the top vanishes, and a prism of 8 triangles remains.
    add_quad(mesh, Q(0, 0, 0), Q(x, 0, 0), Q(j, 0, z), Q(0, 0, z));
    add_quad(mesh, Q(0, y, 0), Q(0, y, z), Q(j, y, z), Q(x, y, 0));
    add_quad(mesh, Q(0, 0, 0), Q(0, 0, z), Q(0, y, z), Q(0, y, 0));
    add_quad(mesh, Q(x, 0, 0), Q(x, y, 0), Q(j, y, z), Q(j, 0, z));
    return mesh;
}

TriangleMesh mesh_frustum(const MeshFrame& frame, std::uint64_t segments, double height, double bottom_radius,
                          double top_radius)
{
    const std::uint64_t n = clamp_circle_segments(segments);
    const Vec3 B = frame.origin;
    const Vec3 T = frame.origin + frame.z * height;
    const auto rim = [&](Vec3 centre, double r, double a) {
        return centre + frame.x * (r * std::cos(a)) + frame.y * (r * std::sin(a));
    };
    TriangleMesh mesh;
    // Neighbouring facets compute their common rim points from the same angle, so these match bit
    // for bit. With a top radius of 0, t0 and t1 both equal T, and only the bottom cap and one
    // side triangle per facet survive.
    for (std::uint64_t u = 0; u < n; ++u) {
        const double a0 = facet_angle(u, n), a1 = facet_angle(u + 1, n);
        const Vec3 b0 = rim(B, bottom_radius, a0), b1 = rim(B, bottom_radius, a1);
        const Vec3 t0 = rim(T, top_radius, a0), t1 = rim(T, top_radius, a1);
        add_flat_triangle(mesh, B, b1, b0);
        add_flat_triangle(mesh, T, t0, t1);
        add_flat_triangle(mesh, b0, b1, t1);
        add_flat_triangle(mesh, b0, t1, t0);
    }
    return mesh;
}

TriangleMesh mesh_cylinder(const MeshFrame& frame, std::uint64_t segments, double height, double radius)
{
    return mesh_frustum(frame, segments, height, radius, radius);
}

TriangleMesh mesh_cone_by_semi_angle(const MeshFrame& frame, std::uint64_t segments, double height, double radius,
                                     double semi_angle)
{
    // Radius 5, height 10 and a semi-angle of 45 degrees give 5 - 10 = -5, raised to 0: the full
    // height is kept and the solid ends in an apex.
    const double top = std::max(radius - std::tan(semi_angle) * height, 0.0);
    return mesh_frustum(frame, segments, height, radius, top);
}

TriangleMesh mesh_sphere(Vec3 centre, std::uint64_t segments, double radius)
{
    const std::uint64_t n = clamp_circle_segments(segments);
    // Polar angles cover only half a turn, so half as many rings make facets of about equal angle:
    // 8 segments give 4 rings of 45 degrees. Three segments would give a single ring from pole to
    // pole, which encloses nothing, hence the minimum of 2.
    const std::uint64_t m = std::max<std::uint64_t>(n / 2, 2);
    const auto P = [&](double theta, double phi) {
        return centre + Vec3{radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi),
                             radius * std::cos(theta)};
    };
    TriangleMesh mesh;
    for (std::uint64_t b = 0; b < m; ++b) {
        const double theta0 = static_cast<double>(b) * std::numbers::pi / static_cast<double>(m);
        const double theta1 = static_cast<double>(b + 1) * std::numbers::pi / static_cast<double>(m);
        for (std::uint64_t i = 0; i < n; ++i) {
            const double phi0 = facet_angle(i, n), phi1 = facet_angle(i + 1, n);
            add_flat_triangle(mesh, P(theta0, phi0), P(theta1, phi0), P(theta1, phi1));
            // In the first ring theta0 is 0, so both upper corners are the north pole and this
            // triangle is left out.
            add_flat_triangle(mesh, P(theta0, phi0), P(theta1, phi1), P(theta0, phi1));
        }
    }
    return mesh;
}

TriangleMesh mesh_torus(const MeshFrame& frame, std::uint64_t segments, double major_radius, double minor_radius)
{
    const std::uint64_t n = clamp_circle_segments(segments);
    // u turns around the frame's z and v around the tube, starting at its outermost point: v = 0
    // lies at major_radius + minor_radius from the centre.
    const auto P = [&](double u, double v) {
        const double r = major_radius + minor_radius * std::cos(v);
        return frame.origin + (frame.x * std::cos(u) + frame.y * std::sin(u)) * r + frame.z * (minor_radius * std::sin(v));
    };
    TriangleMesh mesh;
    for (std::uint64_t c = 0; c < n; ++c) {
        const double u0 = facet_angle(c, n), u1 = facet_angle(c + 1, n);
        for (std::uint64_t i = 0; i < n; ++i) {
            const double v0 = facet_angle(i, n), v1 = facet_angle(i + 1, n);
            add_flat_triangle(mesh, P(u0, v0), P(u1, v0), P(u1, v1));
            add_flat_triangle(mesh, P(u0, v0), P(u1, v1), P(u0, v1));
        }
    }
    return mesh;
}

TriangleMesh mesh_half_space_box(const MeshFrame& frame, bool flip, double size)
{
    const double sigma = flip ? -1.0 : 1.0;
    // Turning y with z keeps the frame right-handed, so the box still faces out.
    MeshFrame box;
    box.x = frame.x;
    box.y = frame.y * sigma;
    box.z = frame.z * sigma;
    // With size 5 and no flip the origin moves by (-5, -5, -10), so the box of side 10 ends with
    // its top face on the plane. Flipped, it moves by (-5, 5, 10) and the box runs back to the
    // plane from the other side.
    box.origin = frame.origin - frame.x * size - frame.y * (size * sigma) - frame.z * (2.0 * size * sigma);
    return mesh_box(box, 2.0 * size, 2.0 * size, 2.0 * size);
}

TriangleMesh mesh_boxed_half_space(const MeshFrame& frame, bool flip, Vec3 corner, Vec3 extent)
{
    // An extent of (1, 2, 3) gives s = 12, a cube reaching 12 to each side of the frame's origin
    // and 24 deep. The origin must therefore lie near the box, or other faces of the cube cut it
    // as well.
    const double s = 4.0 * max_ignore_nan(max_ignore_nan(extent.x, extent.y), extent.z);
    std::vector<CsgPolygon> half = mesh_to_csg_polygons(mesh_half_space_box(frame, flip, s));
    std::vector<CsgPolygon> box = mesh_to_csg_polygons(mesh_box({corner}, extent.x, extent.y, extent.z));
    return csg_polygons_to_mesh(csg_boolean(std::move(half), std::move(box), CsgOperation::intersection));
}

TriangleMesh polyhedron_to_mesh(std::span<const Vec3> points, std::span<const std::vector<std::uint64_t>> faces,
                                bool keep_order)
{
    TriangleMesh mesh;
    const std::uint64_t count = points.size();
    for (const std::vector<std::uint64_t>& face : faces) {
        // Faces with fewer than three indices yield nothing. The face {4, 5, 6, 7} gives (4, 5, 6)
        // and (4, 6, 7), or (4, 6, 5) and (4, 7, 6) without keep_order. Fanning presumes a face
        // whose every corner is visible from the first.
        for (std::size_t i = 2; i < face.size(); ++i) {
            const std::uint64_t a = face[0];
            std::uint64_t b = face[i - 1], c = face[i];
            if (!keep_order) std::swap(b, c);
            // Only this triangle is dropped and the rest of the fan goes on, unless the first
            // index is the bad one, which every triangle of the face uses.
            if (a >= count || b >= count || c >= count) continue;
            add_flat_triangle(mesh, points[a], points[b], points[c]);
        }
    }
    return mesh;
}

TriangleMesh transform_mesh(const TriangleMesh& mesh, const Transform& transform)
{
    TriangleMesh out = mesh;
    transform_mesh_in_place(out, transform);
    return out;
}

}  // namespace morvalden
