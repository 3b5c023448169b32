// Adaptive exact predicates:
//   J. R. Shewchuk, "Adaptive Precision Floating-Point Arithmetic and Fast Robust Geometric Predicates", 1997.
//   T. J. Dekker, "A Floating-Point Technique for Extending the Available Precision", 1971.

#include "triangulation/cdt/exact_predicates.h"

#include <cmath>
#include <vector>

#include "triangulation/cdt/expansion_arithmetic.h"

namespace morvalden {
namespace {

using namespace expansion;
using detail::kEpsilon;

// Finishes the orientation and in-circle tests that a caller's fast evaluation left undecided,
// doing only as much exact work as the sign needs. Each adaptive function first takes the
// determinant of the rounded coordinate differences exactly, then adds a first-order correction
// for the rounding of those differences, and last computes everything exactly. It returns at the
// first stage whose error bound the result reaches. The expansion routines sum and scale underlie
// every stage, and all of them rely on components ordered from smallest to largest.
constexpr double kResultBound = (3.0 + 8.0 * kEpsilon) * kEpsilon;
// The B bounds carry one factor of epsilon because they cover the rounding of the coordinate
// differences. The C bounds carry two, since after the first-order correction only products of two
// tails are left out.
constexpr double kOrientBoundB = (2.0 + 12.0 * kEpsilon) * kEpsilon;
constexpr double kOrientBoundC = (9.0 + 64.0 * kEpsilon) * kEpsilon * kEpsilon;
constexpr double kIncircleBoundB = (4.0 + 48.0 * kEpsilon) * kEpsilon;
constexpr double kIncircleBoundC = (44.0 + 576.0 * kEpsilon) * kEpsilon * kEpsilon;

// a * b - c * d exactly, as four components.
void cross_difference(double a, double b, double c, double d, double h[4]) noexcept
{
    double p1, p0, q1, q0;
    two_product(a, b, p1, p0);
    two_product(c, d, q1, q0);
    two_two_diff(p1, p0, q1, q0, h);
}

// An exact value as a growable expansion, for the rare last stage of incircle
// where the sizes reach a few hundred components.
using Expansion = std::vector<double>;

// At least one input must have a component, because sum writes a single zero even when both are
// empty.
Expansion add(const Expansion& e, const Expansion& f)
{
    Expansion h(e.size() + f.size());
    h.resize(sum(e.size(), e.data(), f.size(), f.data(), h.data()));
    return h;
}

// Scales e by each component of f and accumulates, so the result has at most 2 * e.size() *
// f.size() components: two by two gives up to 8.
Expansion multiply(const Expansion& e, const Expansion& f)
{
    Expansion total{0.0};
    Expansion part(2 * e.size());
    for (double component : f) {
        // The previous pass shrank part to the length scale returned, so it must regain full size
        // before scale writes into it again.
        part.resize(2 * e.size());
        part.resize(scale(e.size(), e.data(), component, part.data()));
        total = add(total, part);
    }
    return total;
}

Expansion exact_difference(double a, double b)
{
    double x, y;
    two_diff(a, b, x, y);
    // The tail goes first to keep the order from smallest to largest. For 1 - 2^-60 the rounded
    // difference is 1 and the result is {-2^-60, 1}.
    return {y, x};
}

Expansion negate(Expansion e)
{
    for (double& c : e) c = -c;
    return e;
}

// The in-circle determinant from scratch with exact coordinate differences.
double incircle_exact(Vec2 a, Vec2 b, Vec2 c, Vec2 d)
{
    const Expansion adx = exact_difference(a.x, d.x), ady = exact_difference(a.y, d.y);
    const Expansion bdx = exact_difference(b.x, d.x), bdy = exact_difference(b.y, d.y);
    const Expansion cdx = exact_difference(c.x, d.x), cdy = exact_difference(c.y, d.y);
    const auto lift = [](const Expansion& x, const Expansion& y) { return add(multiply(x, x), multiply(y, y)); };
    const auto cross = [](const Expansion& x1, const Expansion& y1, const Expansion& x2, const Expansion& y2) {
        return add(multiply(x1, y2), negate(multiply(y1, x2)));
    };
    const Expansion det = add(add(multiply(lift(adx, ady), cross(bdx, bdy, cdx, cdy)),
                                  multiply(lift(bdx, bdy), cross(cdx, cdy, adx, ady))),
                              multiply(lift(cdx, cdy), cross(adx, ady, bdx, bdy)));
    // The components do not overlap, so the last and largest outweighs the rest and carries the
    // sign of the whole. add never returns an empty expansion, so back() is valid.
    return det.back();
}

}  // namespace

namespace expansion {

// h must not share storage with e or f, since a component can be written before the input in that
// position has been read.
std::size_t sum(std::size_t elen, const double* e, std::size_t flen, const double* f, double* h) noexcept
{
    // Merge both by increasing magnitude, carrying the running sum q and emitting
    // the non-zero roundoff of each step.
    std::size_t ei = 0, fi = 0, hi = 0;
    const auto take_smaller = [&]() -> double {
        if (fi >= flen) return e[ei++];
        if (ei >= elen) return f[fi++];
        const double en = e[ei], fn = f[fi];
        // True when f's component is the larger in magnitude, found without fabs: for en = 3, fn =
        // -5 both comparisons are false and e's is taken; for en = -3, fn = 2 they differ and f's
        // is taken.
        if ((fn > en) == (fn > -en)) {
            ++ei;
            return en;
        }
        ++fi;
        return fn;
    };
    if (elen + flen == 0) {
        h[0] = 0.0;
        return 1;
    }
    double q = take_smaller();
    if (ei + fi < elen + flen) {
        double q_new, hh;
        // The short form is enough here because the second component taken is at least as large in
        // magnitude as the first, or is zero.
        fast_two_sum(take_smaller(), q, q_new, hh);
        q = q_new;
        if (hh != 0.0) h[hi++] = hh;
        while (ei + fi < elen + flen) {
            two_sum(q, take_smaller(), q_new, hh);
            q = q_new;
            if (hh != 0.0) h[hi++] = hh;
        }
    }
    // Keeps one component when everything cancels: {3} + {-3} gives {0} with length 1, so callers
    // can always read the last component.
    if (q != 0.0 || hi == 0) h[hi++] = q;
    return hi;
}

std::size_t scale(std::size_t elen, const double* e, double b, double* h) noexcept
{
    if (elen == 0) {
        h[0] = 0.0;
        return 1;
    }
    double b_hi, b_lo;
    // b is split once and reused for every component of e.
    split(b, b_hi, b_lo);
    double q, hh;
    std::size_t hi = 0;
    two_product_presplit(e[0], b, b_hi, b_lo, q, hh);
    if (hh != 0.0) h[hi++] = hh;
    for (std::size_t i = 1; i < elen; ++i) {
        double p1, p0, s;
        two_product_presplit(e[i], b, b_hi, b_lo, p1, p0);
        two_sum(q, p0, s, hh);
        if (hh != 0.0) h[hi++] = hh;
        // p1 dominates s because e is ordered by magnitude. Where e holds an inner zero, as
        // cross_difference may leave, p1 is 0, which fast_two_sum also allows.
        fast_two_sum(p1, s, q, hh);
        if (hh != 0.0) h[hi++] = hh;
    }
    if (q != 0.0 || hi == 0) h[hi++] = q;
    return hi;
}

}  // namespace expansion

namespace detail {

double orient2d_adaptive_at(const Vec2& a, const Vec2& b, double cx, double cy, double detsum) noexcept
{
    return orient2d_adaptive(a, b, Vec2{cx, cy}, detsum);
}

// detsum must be the sum of the magnitudes of the two products in the fast stage, as the bounds
// scale with it.
double orient2d_adaptive(const Vec2& a, const Vec2& b, const Vec2& c, double detsum) noexcept
{
    const double acx = a.x - c.x, bcx = b.x - c.x;
    const double acy = a.y - c.y, bcy = b.y - c.y;

    double big[4];
    cross_difference(acx, bcy, acy, bcx, big);
    double det = estimate(4, big);
    if (std::fabs(det) >= kOrientBoundB * detsum) return det;

    const double acx_tail = two_diff_tail(a.x, c.x, acx), bcx_tail = two_diff_tail(b.x, c.x, bcx);
    const double acy_tail = two_diff_tail(a.y, c.y, acy), bcy_tail = two_diff_tail(b.y, c.y, bcy);
    // With no tails the differences were exact, so big already holds the exact determinant and its
    // estimate has the right sign.
    if (acx_tail == 0.0 && acy_tail == 0.0 && bcx_tail == 0.0 && bcy_tail == 0.0) return det;

    // Uses det before the correction below; the second term covers the rounding in the estimate
    // itself.
    const double bound = kOrientBoundC * detsum + kResultBound * std::fabs(det);
    det += (acx * bcy_tail + bcy * acx_tail) - (acy * bcx_tail + bcx * acy_tail);
    if (std::fabs(det) >= bound) return det;

    // Each step adds four components, hence the sizes 8, 12 and 16. Together the three cross
    // differences supply every product with a tail, including the tail-by-tail ones skipped above.
    double u[4], c1[8], c2[12], d[16];
    cross_difference(acx_tail, bcy, acy_tail, bcx, u);
    const std::size_t c1_len = sum(4, big, 4, u, c1);
    cross_difference(acx, bcy_tail, acy, bcx_tail, u);
    const std::size_t c2_len = sum(c1_len, c1, 4, u, c2);
    cross_difference(acx_tail, bcy_tail, acy_tail, bcx_tail, u);
    const std::size_t d_len = sum(c2_len, c2, 4, u, d);
    return d[d_len - 1];
}

// Not noexcept, because incircle_exact allocates. The earlier stages use only fixed arrays.
double incircle_adaptive(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, double permanent)
{
    const double adx = a.x - d.x, bdx = b.x - d.x, cdx = c.x - d.x;
    const double ady = a.y - d.y, bdy = b.y - d.y, cdy = c.y - d.y;

    // lift(p) * cross, exactly, for one of the three rows.
    const auto row = [](double px, double py, const double cross[4], double* out) {
        // Multiplying by px twice gives cross * px^2, and each scale can double the length: 4, 8,
        // 16. The x and y parts together need 32 slots in out.
        double x1[8], x2[16], y1[8], y2[16];
        const std::size_t x1_len = scale(4, cross, px, x1);
        const std::size_t x2_len = scale(x1_len, x1, px, x2);
        const std::size_t y1_len = scale(4, cross, py, y1);
        const std::size_t y2_len = scale(y1_len, y1, py, y2);
        return sum(x2_len, x2, y2_len, y2, out);
    };
    double bc[4], ca[4], ab[4];
    // The minors follow the cyclic order bc, ca, ab, so all three rows are added with no sign
    // change.
    cross_difference(bdx, cdy, cdx, bdy, bc);
    cross_difference(cdx, ady, adx, cdy, ca);
    cross_difference(adx, bdy, bdx, ady, ab);
    double adet[32], bdet[32], cdet[32], abdet[64], fin[96];
    const std::size_t a_len = row(adx, ady, bc, adet);
    const std::size_t b_len = row(bdx, bdy, ca, bdet);
    const std::size_t c_len = row(cdx, cdy, ab, cdet);
    const std::size_t ab_len = sum(a_len, adet, b_len, bdet, abdet);
    const std::size_t fin_len = sum(ab_len, abdet, c_len, cdet, fin);
    double det = estimate(fin_len, fin);
    if (std::fabs(det) >= kIncircleBoundB * permanent) return det;

    const double adx_tail = two_diff_tail(a.x, d.x, adx), ady_tail = two_diff_tail(a.y, d.y, ady);
    const double bdx_tail = two_diff_tail(b.x, d.x, bdx), bdy_tail = two_diff_tail(b.y, d.y, bdy);
    const double cdx_tail = two_diff_tail(c.x, d.x, cdx), cdy_tail = two_diff_tail(c.y, d.y, cdy);
    if (adx_tail == 0.0 && bdx_tail == 0.0 && cdx_tail == 0.0 && ady_tail == 0.0 && bdy_tail == 0.0 &&
        cdy_tail == 0.0)
        return det;

    const double bound = kIncircleBoundC * permanent + kResultBound * std::fabs(det);
    // For each row, the lift times the change in its minor, plus the change in the lift, 2 * (x *
    // x_tail + y * y_tail), times the minor. Terms with two or more tails are left to the bound.
    det += ((adx * adx + ady * ady) * ((bdx * cdy_tail + cdy * bdx_tail) - (bdy * cdx_tail + cdx * bdy_tail)) +
            2.0 * (adx * adx_tail + ady * ady_tail) * (bdx * cdy - bdy * cdx)) +
           ((bdx * bdx + bdy * bdy) * ((cdx * ady_tail + ady * cdx_tail) - (cdy * adx_tail + adx * cdy_tail)) +
            2.0 * (bdx * bdx_tail + bdy * bdy_tail) * (cdx * ady - cdy * adx)) +
           ((cdx * cdx + cdy * cdy) * ((adx * bdy_tail + bdy * adx_tail) - (ady * bdx_tail + bdx * ady_tail)) +
            2.0 * (cdx * cdx_tail + cdy * cdy_tail) * (adx * bdy - ady * bdx));
    if (std::fabs(det) >= bound) return det;

    return incircle_exact(a, b, c, d);
}

}  // namespace detail
}  // namespace morvalden
