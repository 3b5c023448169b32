#pragma once
// The point and first derivatives that a Newton step on a surface works with.
// The steps difference the surface at u +- hu and v +- hv, clamped into the
// parameter rectangle and still divided by the full 2h: at the border the
// slope comes out scaled by the share of the width the probes span (halved on
// it), which lengthens the step towards the border. A NURBS surface gives its
// point and exact derivatives from one pass over the control net instead,
// scaled alike at the border, in each direction where the difference would
// have measured one smooth slope: no crease knot line between the probes
// (across one a difference blends the two sides' slopes, which the searches
// that stop at creases rely on). There, outside the rectangle, and for the
// other kinds, the differences stay.
//
// What callers may rely on: the point is bit for bit evaluate_surface_point
// (or rows->point) at (u, v).

#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

class NurbsRowCache;

struct SurfacePointTangents {
    Vec3 point;
    Vec3 su;
    Vec3 sv;
};

// The rectangle [lo, hi] (lo.x <= hi.x, lo.y <= hi.y) and the difference
// steps h of a search; x lies inside it. With rows (a cache of this NURBS
// surface) the points come from it, the same bits.
struct NewtonRectangle {
    Vec2 lo;
    Vec2 hi;
    Vec2 h;
};
SurfacePointTangents surface_point_and_tangents(const Surface& s, NurbsRowCache* rows, const NewtonRectangle& box,
                                                Vec2 x);

}  // namespace morvalden
