#pragma once
// Orientation and in-circle tests whose sign is always exact. A fast
// floating-point evaluation with a proven error bound answers almost every call;
// only when the bound cannot certify the sign does the adaptive path compute
// more of the exact value, with floating-point expansions.
//
// Exact for finite coordinates whose magnitudes lie in [2^-142, 2^201] or are 0
// (the range the triangulation accepts): nothing overflows or underflows there.

#include <cmath>

#include "core/vec.h"

namespace morvalden {

namespace detail {
double orient2d_adaptive(const Vec2& a, const Vec2& b, const Vec2& c, double detsum) noexcept;
// The same with c's coordinates in registers.
double orient2d_adaptive_at(const Vec2& a, const Vec2& b, double cx, double cy, double detsum) noexcept;
double incircle_adaptive(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, double permanent);

// Relative error bounds of the fast stages (eps = 2^-53).
inline constexpr double kEpsilon = 1.1102230246251565e-16;
inline constexpr double kOrientBoundA = (3.0 + 16.0 * kEpsilon) * kEpsilon;
inline constexpr double kIncircleBoundA = (10.0 + 96.0 * kEpsilon) * kEpsilon;
}  // namespace detail

// orient2d(a, b, c), bit for bit, for three points in a box whose
// orient_box_bound is box_bound: a determinant beyond that bound is certain
// without the points' own bound, which a determinant inside it still gets.
inline double orient2d_in_box(const Vec2& a, const Vec2& b, Vec2 c, double box_bound) noexcept
{
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    if (std::fabs(det) >= box_bound) return det;
    // Where left and right differ in sign, or one is zero, this sum is |det|
    // itself and passes the test: det then has the exact sign.
    const double detsum = std::fabs(left) + std::fabs(right);
    if (std::fabs(det) >= detail::kOrientBoundA * detsum) return det;
    return detail::orient2d_adaptive_at(a, b, c.x, c.y, detsum);
}

// Positive when a, b, c turn counter-clockwise, negative when clockwise, zero when
// collinear. The magnitude approximates twice the signed area.
// c goes by value and its address is never taken, so that a caller testing one
// point against many edges may keep it in registers.
inline double orient2d(const Vec2& a, const Vec2& b, Vec2 c) noexcept
{
    return orient2d_in_box(a, b, c, INFINITY);
}

// The error bound of orient2d's fast stage for any three points whose
// coordinates lie in a box w wide and h high: never below the bound orient2d
// works out from the points themselves (see incircle_box_bound).
inline double orient_box_bound(double w, double h) noexcept
{
    const double cross = w * h;
    return detail::kOrientBoundA * (cross + cross);
}

// The error bound of incircle's fast stage for any four points whose
// coordinates lie in a box w wide and h high: never below the bound incircle
// works out from the points themselves, since each of its roundings is of a
// sum or product of terms no larger than those here, and rounding keeps order.
inline double incircle_box_bound(double w, double h) noexcept
{
    const double cross = w * h;
    const double lift = w * w + h * h;
    const double row = (cross + cross) * lift;
    return detail::kIncircleBoundA * ((row + row) + row);
}

// incircle(a, b, c, d), bit for bit, for four points in a box whose
// incircle_box_bound is box_bound: a determinant beyond that bound is certain
// without the points' own bound, which a determinant inside it still gets.
inline double incircle_in_box(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, double box_bound)
{
    const double adx = a.x - d.x, bdx = b.x - d.x, cdx = c.x - d.x;
    const double ady = a.y - d.y, bdy = b.y - d.y, cdy = c.y - d.y;
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double alift = adx * adx + ady * ady;
    const double blift = bdx * bdx + bdy * bdy;
    const double clift = cdx * cdx + cdy * cdy;
    const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
    if (std::fabs(det) > box_bound) return det;
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double bound = detail::kIncircleBoundA * permanent;
    if (det > bound || -det > bound) return det;
    return detail::incircle_adaptive(a, b, c, d, permanent);
}

// Positive when d lies inside the circle through a, b, c (given counter-clockwise),
// negative outside, zero on it. The sign flips when a, b, c are clockwise. Only
// its rare last stage allocates (and may throw std::bad_alloc).
inline double incircle(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
{
    return incircle_in_box(a, b, c, d, INFINITY);
}

}  // namespace morvalden
