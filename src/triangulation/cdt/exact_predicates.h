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

// Positive when a, b, c turn counter-clockwise, negative when clockwise, zero when
// collinear. The magnitude approximates twice the signed area.
// c goes by value and its address is never taken, so that a caller testing one
// point against many edges may keep it in registers.
inline double orient2d(const Vec2& a, const Vec2& b, Vec2 c) noexcept
{
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    double detsum;
    if (left > 0.0) {
        if (right <= 0.0) return det;
        detsum = left + right;
    } else if (left < 0.0) {
        if (right >= 0.0) return det;
        detsum = -left - right;
    } else {
        return det;
    }
    const double bound = detail::kOrientBoundA * detsum;
    if (det >= bound || -det >= bound) return det;
    return detail::orient2d_adaptive_at(a, b, c.x, c.y, detsum);
}

// Positive when d lies inside the circle through a, b, c (given counter-clockwise),
// negative outside, zero on it. The sign flips when a, b, c are clockwise. Only
// its rare last stage allocates (and may throw std::bad_alloc).
inline double incircle(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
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
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double bound = detail::kIncircleBoundA * permanent;
    if (det > bound || -det > bound) return det;
    return detail::incircle_adaptive(a, b, c, d, permanent);
}

}  // namespace morvalden
