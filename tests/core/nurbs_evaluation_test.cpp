/*
 * Checks the evaluation of NURBS curves and surfaces against answers found another way: Bernstein
 * sums, control points the shape must pass through, a circle, and central differences. The plain
 * evaluators, tested like that, then serve as the reference for the evaluator objects that live
 * across many calls, while the per-degree curve kernels are held to the general de Boor
 * recurrence; both comparisons are bit for bit. Long walks of parameters go through one evaluator
 * object, so anything wrongly carried from one step to the next shows up as a mismatch. Records
 * with wrong counts or an unusable domain are expected to give a fallback point, whereas a NaN
 * parameter on a sound record gives NaN. The last groups cover the knot helpers and the row-major
 * layout of surface points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/nurbs/knots.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_curve_points.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/nurbs_surface_points.h"
#include "support/expect_geometry.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

// NaN compares unequal to itself, so results that may hold it are checked with std::isnan or
// same_bits and not with EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();


// Value at t of the i-th Bernstein polynomial of degree n, an independent reference for curves and
// patches of one span. The binomial grows by one factor per turn and stays a whole number: for n =
// 3, i = 2 it goes 1, then 1 * 2 / 1 = 2, then 2 * 3 / 2 = 3. Multiplying before dividing is what
// keeps it whole.
double bernstein(int n, int i, double t)
{
    double binom = 1.0;
    for (int k = 1; k <= i; ++k) binom = binom * (n - i + k) / k;
    return binom * std::pow(t, i) * std::pow(1.0 - t, n - i);
}

// Used with degree 3 these four points make a single span, so the matching knot list has 4 + 3 + 1
// = 8 entries.
const std::vector<Vec3> kCubicPoints{{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 2}};

TEST(NurbsCurveEvaluation, ClampedCubicIsItsBezierCurve)
{
    const NurbsCurve c = nurbs_curve_new(3, kCubicPoints, std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1});
    // Leaving the weights out must fill in a one for each control point, which makes the curve
    // polynomial and comparable with plain Bernstein sums.
    ASSERT_EQ(c.weights, std::vector<double>(4, 1.0));
    EXPECT_EQ(evaluate_nurbs_curve(c, 0.0), kCubicPoints[0]);
    EXPECT_EQ(evaluate_nurbs_curve(c, 1.0), kCubicPoints[3]);
    // Parameters outside the domain [0, 1] are clamped to its nearer end, so 1.5 gives the last
    // point and -2 the first, exactly and not just to rounding.
    EXPECT_EQ(evaluate_nurbs_curve(c, 1.5), kCubicPoints[3]);
    EXPECT_EQ(evaluate_nurbs_curve(c, -2.0), kCubicPoints[0]);
    for (double t : {0.1, 0.37, 0.5, 0.9}) {
        Vec3 expected;
        for (int i = 0; i < 4; ++i) expected += kCubicPoints[i] * bernstein(3, i, t);
        expect_near(evaluate_nurbs_curve(c, t), expected);
    }
    // The relative form shifts before weighting: same point minus the origin.
    const Vec3 origin{100, -50, 7};
    // The two sides subtract the origin at different stages and so round differently; with an
    // origin coordinate of 100 the tolerance is set explicitly.
    expect_near(evaluate_nurbs_curve_relative(c, origin, 0.3), evaluate_nurbs_curve(c, 0.3) - origin, 1e-11);
}

TEST(NurbsCurveEvaluation, RationalQuarterCircleStaysOnTheCircle)
{
    // The middle weight of a quadratic quarter circle is cos 45° = sqrt(0.5). At t = 0.5 the blend
    // is 1/4, 1/2, 1/4, so x = (0.25 + w / 2) / (0.5 + w / 2) = 0.60355 / 0.85355 = 0.70711, which
    // is w again; y is the same by symmetry.
    const double w = std::sqrt(0.5);
    const NurbsCurve c = nurbs_curve_new(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, std::vector<double>{1, w, 1},
                                         {0, 0, 0, 1, 1, 1});
    for (double t : {0.0, 0.2, 0.5, 0.77, 1.0}) EXPECT_NEAR(length(evaluate_nurbs_curve(c, t)), 1.0, 1e-15) << t;
    expect_near(evaluate_nurbs_curve(c, 0.5), {w, w, 0}, 1e-15);
}

TEST(NurbsCurveEvaluation, InterpolatesAtKnotOfMultiplicityDegree)
{
    // Seven points of degree 3 need 11 knots. The value 0.5 sits at indices 4 to 6, so the span
    // starting there is 6 and is shaped by points 3 to 6; with multiplicity equal to the degree
    // the curve passes through the first of them, pts[3].
    const std::vector<Vec3> pts{{0, 0, 0}, {1, 1, 0}, {2, 3, 0}, {3, 5, 1}, {4, 3, 0}, {5, 1, 2}, {6, 0, 0}};
    const NurbsCurve c = nurbs_curve_new(3, pts, std::nullopt, {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1});
    expect_near(evaluate_nurbs_curve(c, 0.5), pts[3], 1e-15);
}

TEST(NurbsCurveEvaluation, InvalidAndBrokenRecordsGiveTheFallbackPoint)
{
    const Vec3 origin{1, 2, 3};
    struct Case {
        const char* name;
        NurbsCurve curve;
    };
    // Where it can, a case breaks one rule and leaves the rest intact. Degree 4 over four points
    // comes with the 4 + 4 + 1 = 9 knots it would need, so the knot count cannot be what rejects
    // it. The domain of a cubic on four points runs from knots[3] to knots[4]: the inverted case
    // has 2 and 1 there, and the NaN case has its NaN at index 4.
    const std::vector<Case> cases{
        {"degree 0", nurbs_curve_new(0, kCubicPoints, std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1})},
        {"5 knots where 8 are due", nurbs_curve_new(3, kCubicPoints, std::nullopt, {0, 0, 0, 1, 1})},
        {"missing weight", nurbs_curve_new(3, kCubicPoints, std::vector<double>{1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1})},
        {"empty knots", nurbs_curve_new(3, kCubicPoints, std::nullopt, {})},
        {"degree past the points", nurbs_curve_new(4, kCubicPoints, std::nullopt, {0, 0, 0, 0, 0, 1, 1, 1, 1})},
        {"inverted domain", nurbs_curve_new(3, kCubicPoints, std::nullopt, {0, 0, 0, 2, 1, 1, 1, 1})},
        {"NaN domain end", nurbs_curve_new(3, kCubicPoints, std::nullopt, {0, 0, 0, 0, kNaN, 1, 1, 1})},
    };
    for (const Case& c : cases) {
        // NaN is among the parameters because a broken record must give its first control point
        // whatever t is; on a sound curve the same t gives NaN.
        for (double t : {0.0, 0.5, 1.0, kNaN}) {
            EXPECT_EQ(evaluate_nurbs_curve(c.curve, t), kCubicPoints[0]) << c.name << " t=" << t;
            EXPECT_EQ(evaluate_nurbs_curve_relative(c.curve, origin, t), kCubicPoints[0] - origin) << c.name;
        }
    }
    // With no control point to fall back on, the result is the zero point, and the relative form
    // gives that point minus the origin. No weights are made up either: there is one per point,
    // hence none.
    const NurbsCurve empty = nurbs_curve_new(3, {}, std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1});
    EXPECT_TRUE(empty.weights.empty());
    EXPECT_EQ(evaluate_nurbs_curve(empty, 0.5), Vec3{});
    EXPECT_EQ(evaluate_nurbs_curve_relative(empty, origin, 0.5), -origin);
}

TEST(NurbsCurveEvaluation, NaNParameterAndZeroWeight)
{
    const NurbsCurve c = nurbs_curve_new(3, kCubicPoints, std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1});
    EXPECT_TRUE(std::isnan(evaluate_nurbs_curve(c, kNaN).x));
    // All weight at the evaluated place is zero: the origin, not an infinity.
    const NurbsCurve zero = nurbs_curve_new(1, {{5, 5, 5}, {7, 7, 7}}, std::vector<double>{0, 0}, {0, 0, 1, 1});
    EXPECT_EQ(evaluate_nurbs_curve(zero, 0.5), Vec3{});
    // Unlike the empty curve, this gives zero and not minus the origin: the shift is already
    // inside the weighted sum, and the zero result replaces the division by a zero weight.
    EXPECT_EQ(evaluate_nurbs_curve_relative(zero, {1, 1, 1}, 0.5), Vec3{});
}

TEST(NurbsCurveDerivative, MatchesDifferencesAndKeepsThePointBitForBit)
{
    // Random curves of every degree, with repeated knots and weights; the
    // derivative against central differences of the point, away from knots.
    RandomNurbs random(31);
    // Degrees run past 7, the highest that has a curve point kernel, so the general path is
    // covered too.
    for (std::uint64_t degree = 1; degree <= 9; ++degree) {
        for (const bool rational : {false, true}) {
            const NurbsCurve c = random.curve(degree, degree % 2 == 0, rational);
            const auto knots = nurbs_curve_interior_knots(c);
            // The domain of a degree p curve with m points runs from knots[p] to knots[m]; on an
            // unclamped curve the knots outside it do not bound the curve.
            const double t0 = c.knots[degree], t1 = c.knots[c.control_points.size()];
            for (int i = 0; i < 20; ++i) {
                const double t = random.uniform(t0, t1);
                const NurbsCurvePointAndDerivative pd = evaluate_nurbs_curve_derivative(c, t);
                EXPECT_EQ(pd.point, evaluate_nurbs_curve(c, t)) << degree << " " << t;
                // The step scales with the domain, so that the difference quotient is equally fine
                // whatever the length of the knot range.
                const double h = (t1 - t0) * 1e-6;
                // A sample beyond the domain would be clamped to its end while the quotient still
                // divided by 2 * h, giving too small a slope.
                bool near_knot = t - h < t0 || t + h > t1;
                // Both samples must lie on the same polynomial piece: across a repeated knot the
                // derivative may jump, and the quotient would mix the two sides. The margin of 2 *
                // h leaves room beyond the samples at t - h and t + h.
                for (const double k : knots) near_knot = near_knot || std::fabs(k - t) < 2 * h;
                if (near_knot) continue;
                const Vec3 difference = (evaluate_nurbs_curve(c, t + h) - evaluate_nurbs_curve(c, t - h)) / (2 * h);
                // The bound is relative for long derivatives and absolute below length 1, where a
                // relative bound would shrink towards zero.
                EXPECT_LE(length(pd.derivative - difference), 1e-5 * std::max(1.0, length(difference)))
                    << degree << (rational ? " rational" : "") << " t " << t;
            }
        }
    }
}

TEST(NurbsCurveDerivative, KinksHaveTwoSidesAndFallbacksNone)
{
    // The polyline (0,0,0) -> (1,0,0) -> (1,2,0) with its corner at t = 0.5: the
    // first leg is run at speed 2, the second at speed 4.
    const NurbsCurve corner = nurbs_curve_new(1, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}, std::nullopt, {0, 0, 0.5, 1, 1});
    // Without the third argument a knot belongs to the span that starts there, so the second leg
    // answers: 2 units over 0.5 of parameter is 4. Passing true asks for the span that ends there,
    // 1 / 0.5 = 2.
    EXPECT_EQ(evaluate_nurbs_curve_derivative(corner, 0.5).derivative, (Vec3{0, 4, 0}));
    EXPECT_EQ(evaluate_nurbs_curve_derivative(corner, 0.5, true).derivative, (Vec3{2, 0, 0}));
    // Within a span and at the ends both sides agree: the end of the domain is
    // the end of the last span.
    EXPECT_EQ(evaluate_nurbs_curve_derivative(corner, 0.25, true).derivative, (Vec3{2, 0, 0}));
    EXPECT_EQ(evaluate_nurbs_curve_derivative(corner, 0.0).derivative, (Vec3{2, 0, 0}));
    EXPECT_EQ(evaluate_nurbs_curve_derivative(corner, 1.0).derivative, (Vec3{0, 4, 0}));
    // A knot repeated to the degree: the span before it is found past the repeats.
    const NurbsCurve doubled = nurbs_curve_new(2, {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}},
                                               std::nullopt, {0, 0, 0, 0.5, 0.5, 1, 1, 1});
    // Knot 0.5 is at indices 3 and 4, so span 3 is empty and the side before is span 2, from 0 to
    // 0.5. Its end slope is 2 * (1 - 0.5) / 0.5 = 2 along x; the span after starts with 2 * (1 -
    // 0) / 0.5 = 4 along y. These numbers are exact in binary, so plain equality holds.
    EXPECT_EQ(evaluate_nurbs_curve_derivative(doubled, 0.5, true).derivative, (Vec3{2, 0, 0}));
    EXPECT_EQ(evaluate_nurbs_curve_derivative(doubled, 0.5).derivative, (Vec3{0, 4, 0}));

    // Five knots where eight are due: the point falls back to the first control point, and the
    // derivative is zero.
    const NurbsCurve broken = nurbs_curve_new(3, kCubicPoints, std::nullopt, {0, 0, 0, 1, 1});
    EXPECT_EQ(evaluate_nurbs_curve_derivative(broken, 0.5).point, kCubicPoints[0]);
    EXPECT_EQ(evaluate_nurbs_curve_derivative(broken, 0.5).derivative, Vec3{});
}

// The evaluator that keeps its span answers as the plain evaluators do, bit
// for bit, over walks that mostly stay inside one span (where it skips the
// span search), cross knots, land on them, leave the domain and pass NaN;
// over every degree its kernels take, and over broken records, which go to
// the plain evaluators.
TEST(NurbsCurvePoints, AnswersAsThePlainEvaluatorsBitForBit)
{
    RandomNurbs random(2026121601);
    std::vector<NurbsCurve> curves;
    // Both clamped and unclamped, rational and not, gives four curves per degree and 36 before the
    // hand-made ones.
    for (std::uint64_t degree = 1; degree <= 9; ++degree) {
        for (const bool clamped : {true, false}) {
            for (const bool rational : {false, true}) curves.push_back(random.curve(degree, clamped, rational));
        }
    }
    NurbsCurve disordered = nurbs_curve_new(2, {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 1, 1}, {4, 0, 0}}, std::nullopt,
                                            {0, 0, 0, 0.7, 0.3, 1, 1, 1});
    NurbsCurve nan_knot = disordered;
    // Index 3 is an interior knot (the domain runs from index 2 to 5), so the ends stay ordered
    // and the NaN is met inside the domain.
    nan_knot.knots[3] = kNaN;
    NurbsCurve inverted = disordered;
    // Here knots[2] = 1 and knots[5] = 0, so the domain itself runs backwards, not just the knots
    // within it.
    inverted.knots = {0, 0, 1, 0.6, 0.4, 0, 1, 1};
    NurbsCurve short_weights = disordered;
    short_weights.weights.pop_back();
    // Empty spans at both ends of a domain that starts at -0: a t at an end
    // (+0 included) is placed in the empty span there, never in the span of
    // the step before, which it also bounds.
    const NurbsCurve empty_ends =
        nurbs_curve_new(2, {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 1, 1}, {4, 0, 0}, {5, 2, 1}},
                        std::vector<double>{1, 2, 0.5, 1, 3, 1}, {-1, -0.0, -0.0, -0.0, 0.4, 1, 1, 1, 2});
    // The same idea at degree 3: with six points the domain is knots[3] = -0 to knots[6] = 1,
    // spans 3 and 5 are empty, and span 4 between them covers the whole domain.
    NurbsCurve empty_ends_cubic = empty_ends;
    empty_ends_cubic.degree = 3;
    empty_ends_cubic.knots = {-1, -0.5, -0.0, -0.0, -0.0, 1, 1, 2, 3, 4};
    // The two curves with empty end spans must stay last, because the loop below picks them out by
    // position.
    curves.insert(curves.end(), {disordered, nan_knot, inverted, short_weights, empty_ends, empty_ends_cubic});
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const NurbsCurve& c = curves[i];
        // One evaluator serves the whole curve, so each answer is given with whatever span the
        // previous calls left behind.
        NurbsCurvePoints points(c);
        if (i + 2 >= curves.size()) {
            // Each end right after a step inside the span next to it.
            const double lo = c.knots[c.degree], hi = c.knots[c.knots.size() - c.degree - 1];
            for (const double end : {lo, 0.0, hi, std::nextafter(hi, 2.0), -0.5}) {
                // The steps at 0.2 and 0.99 lie next to one end each and set the kept span before
                // the end is asked for. On the quadratic they fall in different spans, [0, 0.4]
                // and [0.4, 1]; on the cubic they share one.
                for (const double before : {0.2, 0.99, 0.2}) {
                    ASSERT_TRUE(same_bits(points.point(before), evaluate_nurbs_curve(c, before))) << "curve " << i;
                    ASSERT_TRUE(same_bits(points.point(end), evaluate_nurbs_curve(c, end)))
                        << "curve " << i << ", t " << end << " after " << before;
                }
            }
        }
        const double lo = c.knots[c.degree], hi = c.knots[c.knots.size() - c.degree - 1];
        double t = random.uniform(lo, hi);
        for (int step = 0; step < 300; ++step) {
            // Of ten kinds, 0 jumps up to 0.2 beyond the domain, 1 lands on a knot, 2 passes NaN,
            // and the other seven move by at most 1% of the domain, which mostly stays in the
            // span. After a NaN the walk starts again from lo, since adding to NaN would keep it
            // there for good.
            const int kind = static_cast<int>(random.integer(0, 9));
            if (kind == 0) t = random.uniform(lo - 0.2, hi + 0.2);
            else if (kind == 1) t = c.knots[random.integer(0, c.knots.size() - 1)];
            else if (kind == 2) t = kNaN;
            else t = (std::isnan(t) ? lo : t) + random.uniform(-0.01, 0.01) * (hi - lo);
            // Every third step asks for the derivative as well, so the two calls alternate on one
            // object and each has to cope with the state the other left.
            const bool with_derivative = step % 3 == 0;
            if (with_derivative) {
                const NurbsCurvePointAndDerivative got = points.point_and_derivative(t);
                const NurbsCurvePointAndDerivative want = evaluate_nurbs_curve_derivative(c, t);
                ASSERT_TRUE(same_bits(got.point, want.point) && same_bits(got.derivative, want.derivative))
                    << "curve " << i << ", step " << step << ", t " << t;
            } else {
                ASSERT_TRUE(same_bits(points.point(t), evaluate_nurbs_curve(c, t)))
                    << "curve " << i << ", step " << step << ", t " << t;
            }
        }
    }
}

// The curve point kernels answer as the plain recurrence, bit for bit, in
// every span of random curves of each degree they take (rational or not,
// clamped or not, closed, with knots repeated up to the degree, so that
// factors meet empty gaps), at random parameters, at the knots, outside the
// span and at NaN; degrees past them have none.
TEST(NurbsCurvePointKernel, AnswersAsTheRecurrenceBitForBit)
{
    if (!curve_point_kernel(1)) GTEST_SKIP() << "no 256-bit instructions";
    // The kernels cover degrees 1 to 7; a caller must be ready for a null pointer on either side
    // of that range.
    EXPECT_EQ(curve_point_kernel(0), nullptr);
    EXPECT_EQ(curve_point_kernel(8), nullptr);
    RandomNurbs random(2026121801);
    for (std::uint64_t degree = 1; degree <= 7; ++degree) {
        const CurvePointKernel kernel = curve_point_kernel(degree);
        ASSERT_NE(kernel, nullptr) << "degree " << degree;
        std::vector<NurbsCurve> curves;
        for (int copy = 0; copy < 3; ++copy) {
            for (const bool clamped : {true, false}) {
                for (const bool rational : {false, true}) curves.push_back(random.curve(degree, clamped, rational));
            }
        }
        // Closed: the first points again at the end, over evenly spaced knots.
        NurbsCurve closed = random.curve(degree, false, true);
        // Repeating the first p points and weights at the end, over evenly spaced knots, closes
        // the curve: the domain ends on the same p points it starts with.
        for (std::uint64_t j = 0; j < degree; ++j) {
            closed.control_points.push_back(closed.control_points[j]);
            closed.weights.push_back(closed.weights[j]);
        }
        // The added points outdate the old knots, so the list is rebuilt with points + degree + 1
        // entries. Steps of 0.25 are exact in binary, so the gaps are truly equal.
        closed.knots.clear();
        for (std::size_t i = 0; i < closed.control_points.size() + degree + 1; ++i) closed.knots.push_back(0.25 * i);
        curves.push_back(closed);
        for (std::size_t i = 0; i < curves.size(); ++i) {
            const NurbsCurve& c = curves[i];
            // Span k uses points k - degree to k, so k runs from the degree to the last point.
            // Empty spans are not skipped.
            for (std::uint64_t k = degree; k < c.control_points.size(); ++k) {
                const double a = c.knots[k], b = c.knots[k + 1];
                // The span is handed to the kernel and not searched for, so a t outside it must
                // extrapolate the same polynomial exactly as the recurrence does, without
                // clamping.
                const double ts[] = {a, b, 0.5 * (a + b), random.uniform(a, b), random.uniform(a, b),
                                     a - 0.3, b + 0.3, kNaN};
                const std::uint64_t first = k - degree;
                for (const double t : ts) {
                    HomogeneousBuffer d(degree + 1);
                    for (std::uint64_t j = 0; j <= degree; ++j)
                        d[j] = homogeneous(c.control_points[first + j], c.weights[first + j]);
                    // Runs levels 1 to the degree in place; the finished point ends up in the last
                    // entry, still homogeneous. The kernel's result is compared in that form,
                    // before any division by the weight.
                    de_boor_levels(d.span(), degree, k, c.knots, t, 1, degree);
                    const Vec4 want = d[degree];
                    // The points and weights are passed from the span's first one on, but the
                    // knots from the start of the list, because k indexes the whole list.
                    const Vec4 got = kernel(&c.control_points[first], &c.weights[first], c.knots.data(), k, t);
                    ASSERT_TRUE(same_bits(got, want))
                        << "degree " << degree << ", curve " << i << ", span " << k << ", t " << t;
                }
            }
        }
    }
}

// The surface evaluator that checks its record once answers as
// evaluate_nurbs_surface, bit for bit, over walks in (u, v) that stay inside
// spans, cross knots, land on them, leave the domain and pass NaN; over
// degrees on both sides of the shared blend factors' limit (15), and over
// broken records, which evaluate to their fallback point.
TEST(NurbsSurfacePoints, AnswersAsThePlainEvaluatorBitForBit)
{
    RandomNurbs random(2026121602);
    std::vector<NurbsSurface> surfaces;
    // The last two pairs put one direction past degree 15 and leave the other low, so the limit is
    // crossed in u and in v separately.
    const std::pair<std::uint64_t, std::uint64_t> degrees[] = {{1, 1}, {2, 3}, {3, 2}, {5, 1}, {7, 9}, {16, 2}, {2, 17}};
    for (const auto& [p, q] : degrees) {
        for (const bool clamped : {true, false}) {
            for (const bool rational : {false, true}) surfaces.push_back(random.surface(p, q, clamped, rational));
        }
    }
    NurbsSurface disordered = random.surface(2, 2, true, false);
    // Swapping alone would change nothing if the two knots were equal; the 0.1 added next makes
    // index 3 larger than index 4 in either case.
    std::swap(disordered.knots_u[3], disordered.knots_u[4]);
    disordered.knots_u[3] += 0.1;
    NurbsSurface nan_knot = random.surface(2, 2, true, false);
    nan_knot.knots_v[3] = kNaN;
    NurbsSurface inverted = random.surface(2, 2, false, false);
    // Reversing the whole list makes the u domain run downwards, while the counts stay right.
    std::reverse(inverted.knots_u.begin(), inverted.knots_u.end());
    NurbsSurface short_weights = random.surface(2, 2, true, true);
    short_weights.weights.pop_back();
    surfaces.insert(surfaces.end(), {disordered, nan_knot, inverted, short_weights});
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        const NurbsSurface& s = surfaces[i];
        NurbsSurfacePoints points(s);
        const double u0 = s.knots_u[s.degree_u], u1 = s.knots_u[s.knots_u.size() - s.degree_u - 1];
        const double v0 = s.knots_v[s.degree_v], v1 = s.knots_v[s.knots_v.size() - s.degree_v - 1];
        double u = random.uniform(u0, u1), v = random.uniform(v0, v1);
        for (int step = 0; step < 300; ++step) {
            // Kind 0 moves both parameters, 1 and 2 put one of them on a knot and keep the other,
            // 3 turns one into NaN, and the remaining six take small steps in both. Changing one
            // direction at a time tests that the other's state survives.
            const int kind = static_cast<int>(random.integer(0, 9));
            if (kind == 0) {
                u = random.uniform(u0 - 0.2, u1 + 0.2);
                v = random.uniform(v0 - 0.2, v1 + 0.2);
            } else if (kind == 1) {
                u = s.knots_u[random.integer(0, s.knots_u.size() - 1)];
            } else if (kind == 2) {
                v = s.knots_v[random.integer(0, s.knots_v.size() - 1)];
            } else if (kind == 3) {
                (random.integer(0, 1) == 0 ? u : v) = kNaN;
            } else {
                u = (std::isnan(u) ? u0 : u) + random.uniform(-0.02, 0.02) * (u1 - u0);
                v = (std::isnan(v) ? v0 : v) + random.uniform(-0.02, 0.02) * (v1 - v0);
            }
            ASSERT_TRUE(same_bits(points.point(u, v), evaluate_nurbs_surface(s, u, v)))
                << "surface " << i << ", step " << step << ", u " << u << ", v " << v;
        }
    }
}

TEST(NurbsKnots, FindKnotSpanTable)
{
    const std::vector<double> knots{0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1};  // p = 3, last index n = 5
    struct Case {
        double t;
        std::uint64_t span;
    };
    // A parameter on a repeated knot takes the last repeat: 0.5 is at indices 4 and 5 and gives
    // span 5. Results stay within p to n, so -1 gives 3, and both 1 and 2 give 5, the last span
    // that is not empty.
    const Case cases[] = {{-1, 3}, {0, 3}, {0.25, 3}, {0.4999, 3}, {0.5, 5}, {0.75, 5}, {1, 5}, {2, 5}};
    for (const Case& c : cases) EXPECT_EQ(find_knot_span(5, 3, knots, c.t), c.span) << c.t;
    const std::vector<double> uniform{0, 1, 2, 3, 4, 5, 6, 7, 8};  // p = 2, n = 5
    for (int k = 2; k <= 5; ++k) EXPECT_EQ(find_knot_span(5, 2, uniform, k + 0.5), std::uint64_t(k));
    const std::uint64_t nan_span = find_knot_span(5, 3, knots, kNaN);
    // Which span NaN gets is left open, but it must lie between p = 3 and n = 5: the callers read
    // points k - p to k, and a span outside that range would index past the list.
    EXPECT_GE(nan_span, 3u);
    EXPECT_LE(nan_span, 5u);
}

TEST(NurbsKnots, ExpandKnotMultiplicities)
{
    // The third multiplicity has no knot to go with it and is ignored; below, a multiplicity of
    // zero drops its knot, and multiplicities without knots give an empty list.
    EXPECT_EQ(expand_knot_multiplicities(std::vector<double>{0, 1}, std::vector<std::uint64_t>{4, 4, 7}),
              (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(expand_knot_multiplicities(std::vector<double>{0, 0.5, 1}, std::vector<std::uint64_t>{2, 0, 2}),
              (std::vector<double>{0, 0, 1, 1}));
    EXPECT_TRUE(expand_knot_multiplicities({}, std::vector<std::uint64_t>{3}).empty());
}

TEST(NurbsKnots, InteriorKnots)
{
    const std::vector<Vec3> pts(6, Vec3{});
    struct Case {
        const char* name;
        std::vector<double> knots;
        std::vector<double> interior;
    };
    // Six points of degree 3 need ten knots, with the domain from index 3 to 6. A knot within
    // 1e-12 of a domain end counts as that end and is left out, and lists too short to hold a
    // domain give no interior knots.
    const std::vector<Case> cases{
        {"double knot listed once", {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}, {0.5}},
        {"near the start", {0, 0, 0, 0, 1e-12, 0.5, 1, 1, 1, 1}, {0.5}},
        {"near the end", {0, 0, 0, 0, 0.5, 1 - 1e-12, 1, 1, 1, 1}, {0.5}},
        {"two distinct", {0, 0, 0, 0, 0.25, 0.75, 1, 1, 1, 1}, {0.25, 0.75}},
        {"knot list too short", {0, 0, 0, 0}, {}},
        {"empty knot list", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nurbs_curve_interior_knots(nurbs_curve_new(3, pts, std::nullopt, c.knots)), c.interior) << c.name;
    }
}

// 3 x 4 control points (degrees 2 and 3, a single Bezier patch), all distinct.
NurbsSurface patch_3x4()
{
    std::vector<Vec3> pts;
    // The v index runs fastest, so point (i, j) is stored at 4 * i + j; the evaluation tests rely
    // on this order.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) pts.push_back({double(i), double(j), double(i * j + j * j) * 0.25});
    }
    return nurbs_surface_new(2, 3, 3, 4, pts, std::nullopt, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
}

TEST(NurbsSurfaceEvaluation, RowMajorIndexingOfA3x4Patch)
{
    const NurbsSurface s = patch_3x4();
    ASSERT_TRUE(nurbs_surface_is_valid(s));
    EXPECT_EQ(evaluate_nurbs_surface(s, 0, 0), s.control_points[0]);
    // The corners show the layout: (0, 1) is index 3, (1, 0) is 4 * 2 = 8 and (1, 1) is 8 + 3 =
    // 11. Swapped directions would fail here, as the counts differ.
    EXPECT_EQ(evaluate_nurbs_surface(s, 0, 1), s.control_points[3]);
    EXPECT_EQ(evaluate_nurbs_surface(s, 1, 0), s.control_points[8]);
    EXPECT_EQ(evaluate_nurbs_surface(s, 1, 1), s.control_points[11]);
    // Each parameter is clamped on its own: u = 5 becomes 1 and v = -5 becomes 0, the corner at
    // index 8.
    EXPECT_EQ(evaluate_nurbs_surface(s, 5, -5), s.control_points[8]);
    for (double u : {0.2, 0.6}) {
        for (double v : {0.1, 0.5, 0.85}) {
            Vec3 expected;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 4; ++j) expected += s.control_points[4 * i + j] * (bernstein(2, i, u) * bernstein(3, j, v));
            }
            expect_near(evaluate_nurbs_surface(s, u, v), expected);
        }
    }
}

TEST(NurbsSurfaceEvaluation, InvalidAndBrokenRecordsGiveTheFirstControlPoint)
{
    const NurbsSurface good = patch_3x4();
    const Vec3 first = good.control_points[0];
    // Copies the sound patch and applies one change, so the cases stay independent of each other
    // and good is left as it was.
    auto with = [&](auto change) {
        NurbsSurface s = good;
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        NurbsSurface surface;
    };
    // Degree 4 in v over four points gets a ninth knot, so that the knot count still fits. Two
    // counts of 2^32 multiply to 2^64, which wraps to 0 in 64 bits, so the product cannot stand
    // for the real number of points. The domain ends are knots_u[2] and knots_u[3], and knots_v[3]
    // and knots_v[4], which is where the last two cases strike.
    const std::vector<Case> cases{
        {"point count", with([](NurbsSurface& s) { s.control_points.pop_back(); })},
        {"weight count", with([](NurbsSurface& s) { s.weights.pop_back(); })},
        {"degree past the count", with([](NurbsSurface& s) { s.degree_v = 4; s.knots_v.push_back(1); })},
        {"wrapping count product", with([](NurbsSurface& s) { s.count_u = std::uint64_t{1} << 32; s.count_v = std::uint64_t{1} << 32; })},
        {"degree 0", with([](NurbsSurface& s) { s.degree_u = 0; })},
        {"short u knots", with([](NurbsSurface& s) { s.knots_u.resize(2); })},
        {"inverted u domain", with([](NurbsSurface& s) { s.knots_u = {0, 0, 2, 1, 1, 1}; })},
        {"NaN v domain end", with([](NurbsSurface& s) { s.knots_v[4] = kNaN; })},
    };
    for (const Case& c : cases) {
        // A record without an ordered domain is the one that evaluates to its first point, so both
        // answers are checked together.
        EXPECT_FALSE(nurbs_surface_ordered_domain(c.surface).has_value()) << c.name;
        for (double u : {0.0, 0.5, 1.0}) EXPECT_EQ(evaluate_nurbs_surface(c.surface, u, 0.5), first) << c.name;
    }
    // A default record has no first point to return and gives the zero point. On the sound patch a
    // NaN parameter must come through as NaN and not be hidden by the fallback.
    EXPECT_EQ(evaluate_nurbs_surface(NurbsSurface{}, 0.5, 0.5), Vec3{});
    EXPECT_TRUE(std::isnan(evaluate_nurbs_surface(good, kNaN, 0.5).x));
}

}  // namespace
}  // namespace morvalden
