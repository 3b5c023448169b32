#pragma once
// Face boundaries of the UV-domain tests, written as (u, v) corners of a face
// in the plane z = 0: each corner's 3-D point is (u, v, 0).

#include <vector>

#include "core/vec.h"
#include "uv_meshing/boundary/face_boundary.h"

namespace morvalden::test {

struct Loop {
    std::vector<Vec2> uv;
    std::vector<Vec3> points;
};

inline Loop flat(const std::vector<Vec2>& corners)
{
    Loop loop;
    for (const Vec2& c : corners) {
        loop.uv.push_back(c);
        loop.points.push_back({c.x, c.y, 0.0});
    }
    return loop;
}

inline FaceBoundary piece_of(const Loop& outer, const std::vector<Loop>& holes = {})
{
    FaceBoundary b{outer.uv, outer.points, {}, {}, std::nullopt, {}};
    for (const Loop& h : holes) {
        b.holes_uv.push_back(h.uv);
        b.holes_points.push_back(h.points);
    }
    return b;
}

}  // namespace morvalden::test
