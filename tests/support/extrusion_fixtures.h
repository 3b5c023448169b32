#pragma once
// Profiles and extrusion records built in code for the extrusion tests and benchmarks.

#include <cmath>
#include <numbers>
#include <vector>

#include "extrusion/extrusion_profile.h"

namespace morvalden::fixtures {

// The square (x0, y0) .. (x0 + side, y0 + side), counter-clockwise.
inline CubicProfile square_profile(double side = 1.0, double x0 = 0.0, double y0 = 0.0)
{
    const std::vector<Vec2> points = {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
    return polyline_to_cubic_profile(points);
}

// A circle of four rational quarter arcs, counter-clockwise from (cx + r, cy).
inline CubicProfile circle_profile(double r, double cx = 0.0, double cy = 0.0)
{
    return conic_arc_to_cubic_beziers({cx, cy, 0}, {1, 0, 0}, {0, 1, 0}, r, r, 0.0, 2.0 * std::numbers::pi);
}

// A half circle of radius r over the diameter from (-r, 0) to (r, 0), closed by that side.
inline CubicProfile d_profile(double r)
{
    CubicProfile out = conic_arc_to_cubic_beziers({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r, r, 0.0, std::numbers::pi);
    // From the arc's own ends: sin(pi) is not 0, and the loop must close exactly.
    out.push_back(straight_cubic_segment(out.back().p3, out.front().p0));
    return out;
}

// Profile in the xy plane at the origin, swept by (0, 0, height), both caps.
inline ExtrusionSolid straight_extrusion(CubicProfile outer, double height = 1.0,
                                         std::vector<CubicProfile> holes = {})
{
    ExtrusionSolid r;
    r.outer = std::move(outer);
    r.holes = std::move(holes);
    r.vector = {0, 0, height};
    return r;
}

}  // namespace morvalden::fixtures
