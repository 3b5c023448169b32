#pragma once
// The point and first derivatives that a Newton step on a surface works with.
// The steps difference the surface at u +- hu and v +- hv, clamped into the
// parameter rectangle and still divided by the full 2h: at the border the
// slope comes out scaled by the share of the width the probes span (halved on
// it), which lengthens the step towards the border. A NURBS surface gives its
// point and exact derivatives from one pass over the control net instead, in
// each direction where the difference would have measured one smooth slope:
// no crease knot line between the probes (across one a difference blends the
// two sides' slopes, which the searches that stop at creases rely on). These
// are not scaled at the border: the true slope there keeps the steps
// converging as fast as inside, where the halved one overshot and crawled.
// Across a crease, outside the rectangle, and for the other kinds, the
// differences stay.
//
// What callers may rely on: the point is bit for bit evaluate_surface_point
// (or rows->point) at (u, v).

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "core/numeric.h"
#include "core/nurbs/surface.h"
#include "core/nurbs/surface_creases.h"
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
// Without rows, what the steps read of a NURBS surface besides its points
// (its ordered domain and the crease tests of both knot lists) is worked out
// again at every step, unless knots holds it for the surface.
class NurbsStepKnots;
SurfacePointTangents surface_point_and_tangents(const Surface& s, NurbsRowCache* rows, const NewtonRectangle& box,
                                                Vec2 x, NurbsStepKnots* knots = nullptr);

// The domain and crease tests of one NURBS surface for the steps of searches
// without a row cache: nurbs_surface_ordered_domain found once, and
// knot_crease_between answered by a memo of each knot list, the same answers.
// Borrows the surface, which must outlive it and not change.
class NurbsStepKnots {
public:
    explicit NurbsStepKnots(const NurbsSurface& s);
    const std::optional<std::array<double, 4>>& ordered_domain() const noexcept { return domain_; }
    bool crease_between(bool along_u, double a, double b) noexcept
    {
        return along_u ? crease_u_.between(a, b) : crease_v_.between(a, b);
    }

private:
    std::optional<std::array<double, 4>> domain_;
    KnotCreaseMemo crease_u_;
    KnotCreaseMemo crease_v_;
};

// The Levenberg damping that a Gauss-Newton step on a surface adds to
// su.su = a and sv.sv = c: 1e-6 of the two slopes' squared sum, with the sum
// measured per difference step of each direction's own parameter (hu, hv).
// A parameter whose range is far longer than the other's has a slope far
// smaller: damped by the other's slope its steps came out halved (and the
// search crawled, halving the distance per step). It keeps the step finite
// where one derivative vanishes; with hu == hv both are the same (a + c) * 1e-6.
struct NewtonDamping {
    double u;
    double v;
};
inline NewtonDamping newton_damping(double a, double c, double hu, double hv) noexcept
{
    double k = (hv / hu) * (hv / hu);
    if (!(k > 0.0 && k < std::numeric_limits<double>::infinity())) k = 1.0;
    return {std::max(a + c * k, 1e-12) * 1e-6, std::max(a / k + c, 1e-12) * 1e-6};
}

// The latest few surface_point_and_tangents of one surface, each with the bits
// of the rectangle and of the (u, v) it was evaluated at, so that a search
// stepping there again, or starting where another stopped, reads them: the
// values are those a fresh evaluation gives, with or without a row cache.
class SurfaceTangentsMemo {
public:
    const SurfacePointTangents* find(const NewtonRectangle& box, Vec2 x) const noexcept
    {
        for (const Entry& e : entries_) {
            if (e.set && same_place(e, box, x)) return &e.at;
        }
        return nullptr;
    }
    void keep(const NewtonRectangle& box, Vec2 x, const SurfacePointTangents& at) noexcept
    {
        entries_[next_] = {box, x, at, true};
        next_ = (next_ + 1) % kEntries;
    }

private:
    struct Entry {
        NewtonRectangle box;
        Vec2 x;
        SurfacePointTangents at;
        bool set = false;
    };
    static bool same_place(const Entry& e, const NewtonRectangle& box, Vec2 x) noexcept
    {
        return same_bits(e.x.x, x.x) && same_bits(e.x.y, x.y) && same_bits(e.box.lo.x, box.lo.x) &&
               same_bits(e.box.lo.y, box.lo.y) && same_bits(e.box.hi.x, box.hi.x) &&
               same_bits(e.box.hi.y, box.hi.y) && same_bits(e.box.h.x, box.h.x) && same_bits(e.box.h.y, box.h.y);
    }
    // A walk along an edge searches a point now and then twice, from two
    // starts: the next search starts at one of the two answers.
    static constexpr int kEntries = 2;
    Entry entries_[kEntries];
    int next_ = 0;
};

}  // namespace morvalden
