#pragma once
// The simplest collision shape that fits a mesh. A closed mesh that matches a
// sphere, capsule, cylinder or box within 2 % of its size is that primitive;
// otherwise it gets a convex hull under a triangle budget; every result also
// carries the oriented box of the surface's principal directions
// (core/collision/oriented_box.h).
//
// What callers may rely on:
//  - Every mesh gets a shape: OrientedBox when there is nothing better (no
//    area, a flat box, an open or inconsistently wound mesh, no fit and no
//    hull). A triangle that names no vertex or has an infinite or NaN corner
//    leaves the mesh open; positions with an infinite or NaN coordinate are
//    left out of the box, the fits and the hull.
//  - Each step is one or a few linear passes; the hull's fit measure grows with
//    the positions times the budget.

#include <array>
#include <cstdint>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "core/vec.h"

namespace morvalden {

enum class CollisionKind : std::uint8_t {
    OrientedBox = 0,  // only the frame and half extents describe the mesh
    Box = 1,          // the mesh is the oriented box
    Sphere = 2,       // centred on the frame's centre
    Capsule = 3,      // along `axis`, centred on the frame's centre
    Cylinder = 4,     // along `axis`, centred on the frame's centre
    ConvexHull = 5,   // hull_vertices and hull_triangles
};

struct CollisionShape {
    std::vector<Vec3> hull_vertices;             // ConvexHull only
    std::vector<std::uint32_t> hull_triangles;   // three per triangle, counter-clockwise seen from outside
    // Column-major 4 x 4: axis 0, 1, 2 (unit, right-handed) and the centre.
    std::array<double, 16> frame{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<double, 3> half_extents{};
    double radius = 0.0;  // Sphere, Capsule, Cylinder
    double length = 0.0;  // Capsule: between the cap centres; Cylinder: full height
    // How far the mesh lies from the shape over the box's size 2 (h0 + h1 + h2)
    // for a primitive, the hull's fit error for a hull, 0 for OrientedBox.
    double fit_error = 0.0;
    std::uint32_t axis = 0;  // Capsule, Cylinder: the frame axis they run along
    std::uint8_t flag = 0;   // reserved
    CollisionKind kind = CollisionKind::OrientedBox;

    friend bool operator==(const CollisionShape&, const CollisionShape&) = default;
};

// `budget` is the most hull triangles wanted; 0 means 255.
CollisionShape build_collision_shape(const TriangleMesh& mesh, std::uint32_t budget);

}  // namespace morvalden
