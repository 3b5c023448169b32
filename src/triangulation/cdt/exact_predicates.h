#pragma once
// Orientation and in-circle tests whose sign is always exact. A fast
// floating-point evaluation with a proven error bound answers almost every call;
// only when the bound cannot certify the sign does the adaptive path compute
// more of the exact value, with floating-point expansions.
//
// Exact for finite coordinates whose magnitudes lie in [2^-142, 2^201] or are 0
// (the range the triangulation accepts): nothing overflows or underflows there.

#include <cmath>

#include "core/double_pair.h"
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

// How the tests below join the two lanes of a pair into one value, v[0] -
// v[1] or v[0] + v[1], or of two pairs into one, {a[0] + a[1], b[0] +
// b[1]}: the one rounding of the two lanes either way, so every choice
// gives the same bits. The default takes the first lane of the pair against
// its swapped copy (written on the lanes themselves, the compiler copies the
// first lane out before it combines the second with it), and the two pairs'
// first lanes against their second.
struct SwappedLanes {
    static double difference(DoublePair v) noexcept { return (v - __builtin_shufflevector(v, v, 1, 0))[0]; }
    static double sum(DoublePair v) noexcept { return (v + __builtin_shufflevector(v, v, 1, 0))[0]; }
    static DoublePair sums(DoublePair a, DoublePair b) noexcept
    {
        return __builtin_shufflevector(a, b, 0, 2) + __builtin_shufflevector(a, b, 1, 3);
    }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same by the horizontal subtraction and addition, one instruction each
// in place of a shuffle and the operation, in their AVX encodings: only code
// that runs where the processor has AVX (its copy of the bulk insertion's
// loop) may take these. Written as assembly, as a function built for AVX
// could not be inlined into the tests built for the baseline that the AVX
// copy inlines in turn.
struct VexLanes {
    static double difference(DoublePair v) noexcept
    {
        DoublePair r;
        asm("vhsubpd %1, %1, %0" : "=x"(r) : "x"(v));
        return r[0];
    }
    static double sum(DoublePair v) noexcept { return sums(v, v)[0]; }
    static DoublePair sums(DoublePair a, DoublePair b) noexcept
    {
        DoublePair r;
        asm("vhaddpd %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
        return r;
    }
};
#endif

namespace detail {
// The sign of a value: 1, 0 or -1.
inline int sign_of(double v) noexcept { return (v > 0.0) - (v < 0.0); }

// orient2d's value where a bound over a box has not settled it: from its
// products left and right, by the points' own bound or the adaptive stages.
inline double orient2d_by_own_bound(const Vec2& a, const Vec2& b, Vec2 c, double left, double right) noexcept
{
    const double det = left - right;
    // Where left and right differ in sign, or one is zero, this sum is |det|
    // itself and passes the test: det then has the exact sign.
    const double detsum = std::fabs(left) + std::fabs(right);
    if (std::fabs(det) >= kOrientBoundA * detsum) return det;
    return orient2d_adaptive_at(a, b, c.x, c.y, detsum);
}
}  // namespace detail

// A box's error bound (orient_box_bound, incircle_box_bound) for the sign
// tests, with its negation: a caller that makes it once before many tests
// keeps both in registers, where a test given the bound alone negates it on
// every call.
struct SignBound {
    double above;
    double below;
    SignBound(double bound) noexcept : above(bound), below(-bound) {}  // implicit: a bound converts as it is
};

// orient2d(a, b, c), bit for bit, for three points in a box whose
// orient_box_bound is box_bound: a determinant beyond that bound is certain
// without the points' own bound, which a determinant inside it still gets.
inline double orient2d_in_box(const Vec2& a, const Vec2& b, Vec2 c, double box_bound) noexcept
{
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    if (std::fabs(det) >= box_bound) return det;
    return detail::orient2d_by_own_bound(a, b, c, left, right);
}

// The sign of orient2d_in_box(a, b, c, box_bound), for callers that only
// branch on it: a determinant beyond the bound on either side settles it by
// one comparison, where the value takes its magnitude, a test against the
// bound and then the tests of its sign.
inline int orient2d_sign_in_box(const Vec2& a, const Vec2& b, Vec2 c, SignBound box_bound) noexcept
{
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    if (det > box_bound.above) return 1;
    if (det < box_bound.below) return -1;
    return detail::sign_of(detail::orient2d_by_own_bound(a, b, c, left, right));
}

// orient2d_sign_in_box(a, b, c, box_bound) from the differences c - a and
// c - b as pairs {x, y}, for a caller testing one point c against the sides
// of a triangle, which takes each corner's difference once for two sides.
// Each difference is the negation of the plain test's (a - c and b - c),
// exactly, so each product of two of them is the plain product to the bit;
// c - a lets an AVX subtraction read a's coordinates straight from memory.
// The points themselves are read only where the box bound leaves the sign
// open.
template <class Lanes = SwappedLanes>
inline int orient2d_sign_from_differences(DoublePair ca, DoublePair cb, const Vec2& a, const Vec2& b, const Vec2& c,
                                          SignBound box_bound) noexcept
{
    const DoublePair products = ca * __builtin_shufflevector(cb, cb, 1, 0);  // {left, right}
    const double det = Lanes::difference(products);
    if (det > box_bound.above) return 1;
    if (det < box_bound.below) return -1;
    return detail::sign_of(detail::orient2d_by_own_bound(a, b, c, products[0], products[1]));
}

// The pair {x, y} of a point, for orient2d_sign_from_differences.
inline DoublePair coordinate_pair(const Vec2& p) noexcept
{
    DoublePair v;
    __builtin_memcpy(&v, &p, sizeof v);
    return v;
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

namespace detail {
// The in-circle determinant's fast stage. The minors of a and b and their
// weighted terms, and the two products of the minor of c, go through each
// instruction as lanes of a pair, with c's coordinates in both lanes: every
// product and sum is the one the scalar form takes, in the same order, so the
// bits are the same; the pairs only save instructions in the test that the
// flips after every insertion run most. The lane of b's minor holds its
// negation (its products with the factors the other way round, which is
// exact), and its weighted term is subtracted where the scalar form adds it.
struct IncircleFastStage {
    using Pair = DoublePair;
    Pair lift_ab;  // {alift, blift}
    Pair ahead;    // {bdx cdy, adx cdy}: the first products of the minors of a and b
    Pair behind;   // {cdx bdy, cdx ady}: their second products
    Pair cross_c;  // {adx bdy, bdx ady}: the products of the minor of c
    double clift;
    double det;

    template <class Lanes = SwappedLanes>
    IncircleFastStage(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, Lanes = {}) noexcept
    {
        // The differences are taken from d, the negations of the scalar
        // form's, exactly: every product below is of two of them or of a
        // square, so each is the scalar product to the bit, and an AVX
        // subtraction reads a, b and c straight from memory.
        const Pair pd = coordinate_pair(d);
        const Pair ad = pd - coordinate_pair(a), bd = pd - coordinate_pair(b), cd = pd - coordinate_pair(c);
        const Pair x_ab = __builtin_shufflevector(ad, bd, 0, 2);             // {adx, bdx}
        const Pair y_ba = __builtin_shufflevector(bd, ad, 1, 3);             // {bdy, ady}
        lift_ab = Lanes::sums(ad * ad, bd * bd);
        ahead = __builtin_shufflevector(bd, ad, 0, 2) * __builtin_shufflevector(cd, cd, 1, 1);
        behind = __builtin_shufflevector(cd, cd, 0, 0) * y_ba;
        cross_c = x_ab * y_ba;
        const Pair square_c = cd * cd;
        clift = Lanes::sum(square_c);
        const Pair weighted = lift_ab * (ahead - behind);  // {alift minor a, -(blift minor b)}
        det = Lanes::difference(weighted) + clift * Lanes::difference(cross_c);
    }

    // The determinant where a bound over a box has not settled it: by the
    // points' own bound or the adaptive stages.
    double by_own_bound(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) const
    {
        const auto magnitude = [](Pair v) { return Pair{std::fabs(v[0]), std::fabs(v[1])}; };
        const Pair spread = (magnitude(ahead) + magnitude(behind)) * lift_ab;
        const double permanent = (spread[0] + spread[1]) + (std::fabs(cross_c[0]) + std::fabs(cross_c[1])) * clift;
        const double bound = kIncircleBoundA * permanent;
        if (det > bound || -det > bound) return det;
        return incircle_adaptive(a, b, c, d, permanent);
    }
};
}  // namespace detail

// incircle(a, b, c, d), bit for bit, for four points in a box whose
// incircle_box_bound is box_bound: a determinant beyond that bound is certain
// without the points' own bound, which a determinant inside it still gets.
inline double incircle_in_box(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, double box_bound)
{
    const detail::IncircleFastStage fast(a, b, c, d);
    if (std::fabs(fast.det) > box_bound) return fast.det;
    return fast.by_own_bound(a, b, c, d);
}

// The sign of incircle_in_box(a, b, c, d, box_bound), for callers that only
// branch on it (see orient2d_sign_in_box).
template <class Lanes = SwappedLanes>
inline int incircle_sign_in_box(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, SignBound box_bound)
{
    const detail::IncircleFastStage fast(a, b, c, d, Lanes{});
    if (fast.det > box_bound.above) return 1;
    if (fast.det < box_bound.below) return -1;
    return detail::sign_of(fast.by_own_bound(a, b, c, d));
}

// Positive when d lies inside the circle through a, b, c (given counter-clockwise),
// negative outside, zero on it. The sign flips when a, b, c are clockwise. Only
// its rare last stage allocates (and may throw std::bad_alloc).
inline double incircle(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
{
    return incircle_in_box(a, b, c, d, INFINITY);
}

}  // namespace morvalden
