#pragma once
// A convex hull under a triangle budget. When the exact hull has more
// triangles than the budget, a smaller hull is built from the support points
// of evenly spread directions (a golden-angle spiral), and how far the points
// stick out of it is measured.

#include <cstdint>
#include <span>

#include "core/collision/convex_hull.h"

namespace morvalden {

struct CollisionHull {
    HullMesh hull;
    // The farthest any point lies outside the hull's triangle planes, divided by
    // the greatest absolute coordinate (at least 1e-30); 0 for the exact hull.
    double fit_error = 0.0;

    friend bool operator==(const CollisionHull&, const CollisionHull&) = default;
};

// The exact hull when it has at most `budget` triangles; otherwise the hull of
// the support points of max((budget + 4) / 2, 4) directions, which has at most
// `budget` triangles for a budget of 4 or more (at most 4 below). No hull (and
// fit error 0) for degenerate input (core/collision/convex_hull.h). Points with
// an infinite or NaN coordinate are left out. The work grows with the number
// of points times the budget.
CollisionHull collision_hull(std::span<const Vec3> points, std::uint32_t budget);

}  // namespace morvalden
