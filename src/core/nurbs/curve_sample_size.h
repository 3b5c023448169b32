#pragma once
// The size of a curve that flattening and closest-point tolerances are relative
// to: the diagonal of the box of nine evenly spaced points of it.

#include "core/bounds.h"
#include "core/numeric.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/vec.h"

namespace morvalden {

// Box diagonal of f(t0 + k * span / 8) for k = 0 .. 8, at least 1e-9 (also when
// every point is NaN). The parameter is formed as (k * span) / 8 exactly so that
// every caller sees the same nine points.
template <class PointFunction>
double curve_sample_size(PointFunction&& f, double t0, double span)
{
    return curve_sample_size(f, t0, span, [](int, double) -> const Vec3* { return nullptr; });
}

// The same size, where `known(k, t)` may give the point f(t) of the k-th
// parameter t (a pointer to it, or null), already evaluated by the caller.
template <class PointFunction, class KnownPoint>
double curve_sample_size(PointFunction&& f, double t0, double span, KnownPoint&& known)
{
    Box3 box;
    for (int k = 0; k <= 8; ++k) {
        const double t = t0 + k * span / 8;
        const Vec3* p = known(k, t);
        box.add(p ? *p : f(t));
    }
    return max_ignore_nan(box.diagonal(), 1e-9);
}

// curve_sample_size of a NURBS curve over [t0, t1].
inline double nurbs_curve_sample_size(const NurbsCurve& c, double t0, double t1)
{
    return curve_sample_size([&c](double t) { return evaluate_nurbs_curve(c, t); }, t0, t1 - t0);
}

}  // namespace morvalden
