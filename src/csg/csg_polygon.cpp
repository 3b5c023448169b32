// M. E. Newell, R. G. Newell, T. L. Sancha, "A solution to the hidden surface problem", 1972 (the plane of a polygon).
#include "csg/csg_polygon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>

namespace morvalden {

namespace {

// The plane csg_polygon_plane gives the corners, without taking them.
std::optional<CsgPlane> newell_plane(const Vec3* vertices, std::size_t n)
{
    if (n < 3) return std::nullopt;
    Vec3 N{};
    double longest_square = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 a = vertices[i];
        const Vec3 b = vertices[i + 1 == n ? 0 : i + 1];
        N.x += (a.y - b.y) * (a.z + b.z);
        N.y += (a.z - b.z) * (a.x + b.x);
        N.z += (a.x - b.x) * (a.y + b.y);
        const double l = distance_squared(a, b);
        if (l > longest_square) longest_square = l;  // a NaN length never wins
    }
    // The root of the largest square is the largest length: the root rounds
    // monotonically.
    const double longest = std::sqrt(longest_square);
    const double area2 = length(N);
    // Twice the area against a length, not a squared length: the test scales
    // with the polygon, so slivers of any size go.
    if (longest * 1e-5 > area2 || !(area2 > 1e-30)) return std::nullopt;
    CsgPlane plane;
    plane.normal = N / area2;
    const Vec3 v0 = vertices[0];
    plane.w = plane.normal.x * v0.x + plane.normal.y * v0.y + plane.normal.z * v0.z;
    return plane;
}

}  // namespace

std::optional<CsgPolygon> csg_polygon_plane(std::vector<Vec3> vertices)
{
    const std::optional<CsgPlane> plane = newell_plane(vertices.data(), vertices.size());
    if (!plane) return std::nullopt;
    return CsgPolygon{std::move(vertices), plane->normal, plane->w};
}

void flip_csg_polygon(CsgPolygon& polygon) noexcept
{
    std::reverse(polygon.vertices.begin(), polygon.vertices.end());
    polygon.normal = -polygon.normal;
    polygon.w = -polygon.w;
}

SpanningPolygon split_spanning_csg_polygon(const CsgPlane& plane, const CsgPolygon& polygon)
{
    const std::vector<Vec3>& v = polygon.vertices;
    const std::size_t n = v.size();
    // The corners' classes once each, and the pieces' corners, on the stack
    // for the polygons a boolean splits (a few corners each). A piece has at
    // most a crossing per edge besides its corners.
    constexpr std::size_t kOnStack = 16;
    unsigned stack_types[kOnStack];
    // Raw room rather than arrays of Vec3, whose every element would be set
    // to zero first: only the corners written are read.
    alignas(Vec3) std::byte room_f[2 * kOnStack * sizeof(Vec3)];
    alignas(Vec3) std::byte room_b[2 * kOnStack * sizeof(Vec3)];
    std::vector<unsigned> heap_types;
    std::vector<Vec3> heap_f, heap_b;
    unsigned* types = stack_types;
    Vec3* f = reinterpret_cast<Vec3*>(room_f);
    Vec3* b = reinterpret_cast<Vec3*>(room_b);
    if (n > kOnStack) {
        heap_types.resize(n);
        heap_f.resize(2 * n);
        heap_b.resize(2 * n);
        types = heap_types.data();
        f = heap_f.data();
        b = heap_b.data();
    }
    for (std::size_t i = 0; i < n; ++i) types[i] = classify_csg_point(plane, v[i]);
    std::size_t nf = 0, nb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i + 1 == n ? 0 : i + 1;
        const unsigned ti = types[i];
        const unsigned tj = types[j];
        if (ti != kCsgBack) f[nf++] = v[i];
        if (ti != kCsgFront) b[nb++] = v[i];
        if ((ti | tj) == kCsgSpanning) {
            // Interpolated from the lesser end point, so that the polygons on
            // both sides of an edge, which run it in opposite directions, get
            // bit-identical crossings.
            const bool forward = std::tie(v[i].x, v[i].y, v[i].z) < std::tie(v[j].x, v[j].y, v[j].z);
            const Vec3 from = forward ? v[i] : v[j];
            const Vec3 e = (forward ? v[j] : v[i]) - from;
            const double t = (plane.w - dot(plane.normal, from)) / dot(plane.normal, e);
            const Vec3 crossing = from + e * t;
            f[nf++] = crossing;
            b[nb++] = crossing;
        }
    }
    const auto piece = [&](const Vec3* points, std::size_t count) -> std::optional<CsgPolygon> {
        if (count < 3) return std::nullopt;
        if (const std::optional<CsgPlane> plane = newell_plane(points, count)) {
            CsgPolygon p{std::vector<Vec3>(points, points + count), plane->normal, plane->w};
            if (dot(p.normal, polygon.normal) < 0.0) flip_csg_polygon(p);
            return p;
        }
        // A piece narrower than the plane tolerance has no plane of its own
        // worth the name, but it lies in the polygon's: dropping it would
        // leave a crack that narrow in the surface.
        Vec3 twice_area{};
        for (std::size_t i = 0; i < count; ++i) twice_area += cross(points[i], points[(i + 1) % count]);
        if (!(dot(twice_area, polygon.normal) > 1e-30)) return std::nullopt;
        return CsgPolygon{std::vector<Vec3>(points, points + count), polygon.normal, polygon.w};
    };
    SpanningPolygon out;
    out.front = piece(f, nf);
    out.back = piece(b, nb);
    return out;
}

PolygonSplit split_csg_polygon(const CsgPlane& plane, const CsgPolygon& polygon)
{
    switch (classify_csg_polygon(plane, polygon)) {
    case kCsgCoplanar:
        if (dot(polygon.normal, plane.normal) > 0.0) return CoplanarFront{polygon};
        return CoplanarBack{polygon};
    case kCsgFront:
        return FrontPolygon{polygon};
    case kCsgBack:
        return BackPolygon{polygon};
    default:
        return split_spanning_csg_polygon(plane, polygon);
    }
}

}  // namespace morvalden
