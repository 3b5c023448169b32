#pragma once
// The convex planar polygons of the mesh booleans, and the split of one
// polygon by a plane. Planes are tested with one absolute tolerance in model
// units, so the booleans suit solids of everyday sizes (millimetres to a few
// kilometres); coordinates far beyond that lose the tolerance to rounding.

#include <optional>
#include <variant>
#include <vector>

#include "core/vec.h"

namespace morvalden {

// Distance below which a point counts as lying on a plane.
inline constexpr double kCsgPlaneEpsilon = 1e-5;

// The plane normal . p = w, the normal of unit length; positive distances lie in front.
struct CsgPlane {
    Vec3 normal;
    double w = 0.0;

    friend bool operator==(const CsgPlane&, const CsgPlane&) = default;
};

// Corners in counter-clockwise order seen from the side the normal points to;
// at least three. Convex and planar when made here or by a split (the T-junction
// repair may add corners with straight angles).
struct CsgPolygon {
    std::vector<Vec3> vertices;
    Vec3 normal;
    double w = 0.0;

    CsgPlane plane() const noexcept { return {normal, w}; }
    friend bool operator==(const CsgPolygon&, const CsgPolygon&) = default;
};

// The polygon with its plane by Newell's method, or none for fewer than three
// vertices, a sliver (twice its area below 1e-5 times its longest edge) or no
// area at all. NaN edge lengths are ignored; a NaN area rejects.
std::optional<CsgPolygon> csg_polygon_plane(std::vector<Vec3> vertices);

// Reversed corners, negated plane: the same polygon seen from the other side.
void flip_csg_polygon(CsgPolygon& polygon) noexcept;

// Vertex classes against a plane, and a polygon's class as the OR of its
// vertices' (3 = spanning).
enum : unsigned { kCsgCoplanar = 0, kCsgFront = 1, kCsgBack = 2, kCsgSpanning = 3 };

inline unsigned classify_csg_point(const CsgPlane& plane, Vec3 p) noexcept
{
    const double d = dot(plane.normal, p) - plane.w;
    return d > kCsgPlaneEpsilon ? kCsgFront : (d < -kCsgPlaneEpsilon ? kCsgBack : kCsgCoplanar);
}

// Inline: the tree builds and clips call it for most polygons near a plane.
inline unsigned classify_csg_polygon(const CsgPlane& plane, const CsgPolygon& polygon) noexcept
{
    unsigned type = kCsgCoplanar;
    for (const Vec3& v : polygon.vertices) {
        type |= classify_csg_point(plane, v);
        if (type == kCsgSpanning) break;  // no later corner changes it
    }
    return type;
}

struct CoplanarFront {
    CsgPolygon polygon;
    friend bool operator==(const CoplanarFront&, const CoplanarFront&) = default;
};
struct CoplanarBack {
    CsgPolygon polygon;
    friend bool operator==(const CoplanarBack&, const CoplanarBack&) = default;
};
struct FrontPolygon {
    CsgPolygon polygon;
    friend bool operator==(const FrontPolygon&, const FrontPolygon&) = default;
};
struct BackPolygon {
    CsgPolygon polygon;
    friend bool operator==(const BackPolygon&, const BackPolygon&) = default;
};
// A piece is absent when it came out a sliver.
struct SpanningPolygon {
    std::optional<CsgPolygon> front;
    std::optional<CsgPolygon> back;
    friend bool operator==(const SpanningPolygon&, const SpanningPolygon&) = default;
};

using PolygonSplit = std::variant<CoplanarFront, CoplanarBack, FrontPolygon, BackPolygon, SpanningPolygon>;

// A coplanar polygon goes to the front when its normal agrees with the plane's
// (positive dot product), else to the back. Spanning pieces keep their own
// recomputed planes, turned to agree with the polygon's normal.
PolygonSplit split_csg_polygon(const CsgPlane& plane, const CsgPolygon& polygon);

// The pieces of a spanning polygon (class 3 against the plane).
SpanningPolygon split_spanning_csg_polygon(const CsgPlane& plane, const CsgPolygon& polygon);

}  // namespace morvalden
