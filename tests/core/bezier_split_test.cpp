/*
 * Checks the conversion of NURBS curves into cubic Bezier pieces, each carrying the parameter
 * range of the curve it covers, along with clamping to the domain and cutting to trim ranges. Most
 * tests build a curve from points, optional weights and knots, convert it, check the number of
 * pieces and then compare points of the pieces with the curve's own evaluator. A piece's local
 * parameter s in [0, 1] stands for t0 + s * (t1 - t0), so the comparisons cover the
 * parametrization as well as the shape. Malformed curves are built through the same constructor
 * call and must yield an empty list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/nurbs/cubic_bezier.h"
#include "core/nurbs/bezier_split.h"
#include "core/nurbs/nurbs_curve.h"
#include "support/expect_geometry.h"
#include "core/nurbs/nurbs_clamp.h"

namespace morvalden {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();


// Every piece runs over its range of the curve, and pieces join end to end.
void expect_pieces_follow(const NurbsCurve& c, const std::vector<RangedCubicBezier>& pieces, double tol)
{
    // An empty list passes this loop without a single check, so callers test the piece count
    // themselves.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const RangedCubicBezier& r = pieces[i];
        // Both ends and three inner parameters are compared. 0.8 has no mirror image in the list,
        // so the samples are not symmetric about the middle.
        for (double s : {0.0, 0.25, 0.5, 0.8, 1.0}) {
            expect_near(evaluate_cubic_bezier(r.bezier, s), evaluate_nurbs_curve(c, r.t0 + s * (r.t1 - r.t0)), tol);
        }
        if (i > 0) {
            // Exact equality, with no tolerance: neighbouring pieces must carry the very same
            // double at the break they share.
            EXPECT_EQ(pieces[i - 1].t1, r.t0);
        }
    }
}

// Four points fit one cubic span: with degree 3 the knot list needs 4 + 3 + 1 = 8 entries.
const std::vector<Vec3> kFour{{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 2}};

TEST(NurbsToCubicBeziers, SingleCubicIsItsOwnPiece)
{
    const std::vector<double> weights{1, 2, 0.5, 1};
    const NurbsCurve c = nurbs_curve_new(3, kFour, weights, {0, 0, 0, 0, 1, 1, 1, 1});
    const auto pieces = nurbs_curve_to_cubic_beziers(c);
    ASSERT_EQ(pieces.size(), 1u);
    const CubicBezierSegment& b = pieces[0].bezier;
    for (int i = 0; i < 4; ++i) expect_near((&b.p0)[i], kFour[i], 1e-15);
    // Weights are compared exactly, so even a common scale factor, which would leave the shape
    // alone, fails here.
    EXPECT_EQ((std::vector<double>{b.w0, b.w1, b.w2, b.w3}), weights);
    EXPECT_EQ(pieces[0].t0, 0.0);
    EXPECT_EQ(pieces[0].t1, 1.0);
}

TEST(NurbsToCubicBeziers, RationalQuadraticIsRaisedExactly)
{
    // With the middle weight cos 45° = sqrt(0.5), these three points describe a quarter of the
    // unit circle, a shape no polynomial cubic reproduces exactly.
    const double w = std::sqrt(0.5);
    const NurbsCurve c = nurbs_curve_new(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, std::vector<double>{1, w, 1},
                                         {0, 0, 0, 1, 1, 1});
    const auto pieces = nurbs_curve_to_cubic_beziers(c);
    ASSERT_EQ(pieces.size(), 1u);
    const CubicBezierSegment& b = pieces[0].bezier;
    // Raising a quadratic to a cubic gives inner weights (w0 + 2 * w1) / 3 and (2 * w1 + w2) / 3.
    // With end weights of 1 both become (1 + 1.41421) / 3, about 0.80474.
    const double inner = (1 + 2 * w) / 3;
    EXPECT_NEAR(b.w1, inner, 1e-15);
    EXPECT_NEAR(b.w2, inner, 1e-15);
    EXPECT_EQ(b.w0, 1.0);
    EXPECT_EQ(b.w3, 1.0);
    expect_pieces_follow(c, pieces, 1e-15);
}

TEST(NurbsToCubicBeziers, InteriorKnotsSplitThePieces)
{
    struct Case {
        const char* name;
        std::uint64_t degree;
        std::vector<double> knots;
        std::vector<std::pair<double, double>> ranges;
    };
    // The expected ranges are the distinct breaks inside the domain, however often a knot repeats.
    // For the two knots 1e-13 apart the first one, 0.5, must survive as the break, because the
    // ranges are compared exactly below.
    const std::vector<Case> cases{
        {"cubic, one knot", 3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {{0, 0.5}, {0.5, 1}}},
        {"cubic, knots closer than 1e-12 count once", 3, {0, 0, 0, 0, 0.5, 0.5 + 1e-13, 1, 1, 1, 1}, {{0, 0.5}, {0.5, 1}}},
        {"quadratic, three knots", 2, {0, 0, 0, 0.2, 0.5, 0.7, 1, 1, 1}, {{0, 0.2}, {0.2, 0.5}, {0.5, 0.7}, {0.7, 1}}},
        {"linear polyline", 1, {0, 0, 1, 2, 3, 3}, {{0, 1}, {1, 2}, {2, 3}}},
        {"quadratic, double knot", 2, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, {{0, 0.5}, {0.5, 1}}},
        {"cubic, knot of full multiplicity", 3, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {{0, 1}, {1, 2}}},
    };
    for (const Case& k : cases) {
        std::vector<Vec3> pts;
        std::vector<double> weights;
        // Makes as many points as the knots call for, knots - degree - 1: nine knots at degree 3
        // give five. Written as a sum, the condition cannot wrap below zero in unsigned
        // arithmetic. The weights cycle through 1, 1.25 and 1.5, so each case is rational.
        for (std::size_t i = 0; i + k.degree + 1 < k.knots.size(); ++i) {
            pts.push_back({double(i), std::sin(double(i)), 0.3 * double(i * i)});
            weights.push_back(1.0 + 0.25 * double(i % 3));
        }
        // A knot of multiplicity degree + 1 may break the curve; keep this one joined.
        if (k.knots.size() == 12) pts[4] = pts[3];
        const NurbsCurve c = nurbs_curve_new(k.degree, pts, weights, k.knots);
        const auto pieces = nurbs_curve_to_cubic_beziers(c);
        // Stops the test on a wrong count, since the loop below indexes the expected ranges by
        // piece.
        ASSERT_EQ(pieces.size(), k.ranges.size()) << k.name;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].t0, k.ranges[i].first) << k.name;
            EXPECT_EQ(pieces[i].t1, k.ranges[i].second) << k.name;
        }
        expect_pieces_follow(c, pieces, 1e-12);
    }
}

TEST(NurbsToCubicBeziers, HighDegreeFallsBackToEightStraightPiecesPerSpan)
{
    std::vector<Vec3> pts;
    for (int i = 0; i < 7; ++i) pts.push_back({double(i), double(i % 2), 0});
    // Degree 5 with 7 points takes 13 knots. The domain is [0, 4] with one interior knot at 2, so
    // two spans of eight pieces give 16, each 0.25 wide; piece 8 starts at the knot.
    const NurbsCurve c = nurbs_curve_new(5, pts, std::nullopt, {0, 0, 0, 0, 0, 0, 2, 4, 4, 4, 4, 4, 4});
    const auto pieces = nurbs_curve_to_cubic_beziers(c);
    ASSERT_EQ(pieces.size(), 16u);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const RangedCubicBezier& r = pieces[k];
        EXPECT_DOUBLE_EQ(r.t0, 0.25 * double(k));
        EXPECT_DOUBLE_EQ(r.t1, 0.25 * double(k + 1));
        EXPECT_EQ((std::vector<double>{r.bezier.w0, r.bezier.w1, r.bezier.w2, r.bezier.w3}), std::vector<double>(4, 1.0));
        // The ends must equal the evaluator's points exactly; between them the chord merely
        // approximates the curve, which is why expect_pieces_follow is not used here.
        EXPECT_EQ(r.bezier.p0, evaluate_nurbs_curve(c, r.t0));
        EXPECT_EQ(r.bezier.p3, evaluate_nurbs_curve(c, r.t1));
        // Straight: the inner points sit at the thirds of the chord.
        expect_near(r.bezier.p1, r.bezier.p0 + (r.bezier.p3 - r.bezier.p0) / 3.0, 1e-15);
        expect_near(r.bezier.p2, r.bezier.p0 + (r.bezier.p3 - r.bezier.p0) * (2.0 / 3.0), 1e-15);
    }
}

TEST(NurbsToCubicBeziers, UnclampedCurveIsClampedToItsDomainFirst)
{
    // With degree 3 and four points the domain runs from knots[3] = 3 to knots[4] = 4. The knots
    // outside it still shape the curve, so clamping has to compute new control points and not just
    // overwrite knots.
    const NurbsCurve c = nurbs_curve_new(3, kFour, std::vector<double>{1, 1.5, 0.75, 1}, {0, 1, 2, 3, 4, 5, 6, 7});
    const auto clamped = clamp_nurbs_curve(c);
    ASSERT_TRUE(clamped.has_value());
    EXPECT_EQ(clamped->knots, (std::vector<double>{3, 3, 3, 3, 4, 4, 4, 4}));
    for (double t : {3.0, 3.3, 3.5, 3.9, 4.0}) expect_near(evaluate_nurbs_curve(*clamped, t), evaluate_nurbs_curve(c, t), 1e-13);
    // A curve that is already clamped gives no value, the same answer an invalid curve gets, so an
    // empty result alone does not mean failure.
    EXPECT_FALSE(clamp_nurbs_curve(*clamped).has_value());

    const auto pieces = nurbs_curve_to_cubic_beziers(c);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].t0, 3.0);
    EXPECT_EQ(pieces[0].t1, 4.0);
    expect_pieces_follow(c, pieces, 1e-13);

    // Longer unclamped curve, clamped at one end only.
    std::vector<Vec3> pts;
    for (int i = 0; i < 6; ++i) pts.push_back({double(i), double(i * i % 5), 1.0});
    // The domain is knots[2] = 0 to knots[6] = 4. The start already has its three equal knots, so
    // clamping changes just the 5 and 6 at the end into 4, and the four unit spans remain.
    const NurbsCurve half = nurbs_curve_new(2, pts, std::nullopt, {0, 0, 0, 1, 2, 3, 4, 5, 6});
    const auto half_clamped = clamp_nurbs_curve(half);
    ASSERT_TRUE(half_clamped.has_value());
    EXPECT_EQ(half_clamped->knots, (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 4, 4}));
    const auto half_pieces = nurbs_curve_to_cubic_beziers(half);
    EXPECT_EQ(half_pieces.size(), 4u);
    expect_pieces_follow(half, half_pieces, 1e-13);
}

TEST(NurbsToCubicBeziers, InvalidOrBrokenCurvesGiveNothing)
{
    struct Case {
        const char* name;
        NurbsCurve curve;
    };
    // Each entry spoils one thing. Degree 0 has the matching 4 + 0 + 1 = 5 knots, so the degree
    // itself must be refused. The inverted domain runs from knots[3] = 2 to knots[4] = 1, and the
    // NaN sits at knots[3], where every ordered comparison with it is false.
    const std::vector<Case> cases{
        {"degree 0", nurbs_curve_new(0, kFour, std::nullopt, {0, 0, 0, 0, 1})},
        {"knot count", nurbs_curve_new(3, kFour, std::nullopt, {0, 0, 0, 0, 1, 1, 1})},
        {"weight count", nurbs_curve_new(3, kFour, std::vector<double>{1, 1}, {0, 0, 0, 0, 1, 1, 1, 1})},
        {"inverted domain", nurbs_curve_new(3, kFour, std::nullopt, {0, 0, 0, 2, 1, 1, 1, 1})},
        {"NaN domain end", nurbs_curve_new(3, kFour, std::nullopt, {0, 0, 0, kNaN, 1, 1, 1, 1})},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(nurbs_curve_to_cubic_beziers(c.curve).empty()) << c.name;
        EXPECT_FALSE(clamp_nurbs_curve(c.curve).has_value()) << c.name;
    }
}

// Well-formed curves of degree 1 to 3 (clamped, positive weights, knots apart,
// repeated up to the degree inside) convert to exact pieces without the
// pieces being compared with the curve: on random such curves, placed far
// from the origin and with knots far from zero too, each span gives one piece
// and the pieces lie on the curve far inside that comparison's tolerance.
TEST(NurbsToCubicBeziers, WellFormedCurvesGiveExactPieces)
{
    // The fixed seed repeats the same engine output on each run, though the standard leaves the
    // mapping to doubles to the library.
    std::mt19937_64 random(5);
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(random); };
    for (int round = 0; round < 300; ++round) {
        const std::uint64_t p = 1 + random() % 3;
        const double offset = uniform(-1e5, 1e5), start = uniform(-1e3, 1e3);
        std::vector<double> knots(p + 1, start);
        std::vector<double> breaks{start};
        double at = start;
        // Every tenth curve has more spans than the conversion keeps on the stack.
        const int spans = static_cast<int>(round % 10 == 0 ? 30 + random() % 20 : 1 + random() % 6);
        for (int k = 0; k < spans; ++k) {
            // Breaks lie at least about 0.05 apart, far beyond the 1e-12 at which knots merge, so
            // the number of pieces must equal the number of spans.
            at += uniform(0.05, 2.0);
            // The last break gets p + 1 copies to clamp the end, and an inner one gets 1 to p,
            // which keeps the curve connected. For p = 2 and two spans that means three knots at
            // the start, one or two inside and three at the end.
            const std::uint64_t repeat = k + 1 == spans ? p + 1 : 1 + random() % p;
            knots.insert(knots.end(), repeat, at);
            breaks.push_back(at);
        }
        const std::size_t n = knots.size() - p - 1;
        std::vector<Vec3> points;
        std::vector<double> weights;
        for (std::size_t i = 0; i < n; ++i) {
            points.push_back({offset + uniform(-10, 10), uniform(-10, 10), offset + uniform(-10, 10)});
            weights.push_back(uniform(0.2, 2.0));
        }
        const NurbsCurve c = nurbs_curve_new(p, points, weights, knots);
        const auto pieces = nurbs_curve_to_cubic_beziers(c);
        ASSERT_EQ(pieces.size(), static_cast<std::size_t>(spans));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const RangedCubicBezier& r = pieces[i];
            ASSERT_EQ(r.t0, breaks[i]);
            ASSERT_EQ(r.t1, breaks[i + 1]);
            for (int k = 1; k <= 3; ++k) {
                expect_near(evaluate_cubic_bezier(r.bezier, k / 3.0), evaluate_nurbs_curve(c, r.t0 + k * (r.t1 - r.t0) / 3.0),
                            1e-6);
            }
        }
    }
}

// Six points and degree 3 need ten knots, which each list has, so a check of the counts alone lets
// them through.
TEST(NurbsToCubicBeziers, DisorderedKnotsStayInsideTheLists)
{
    // Counts fit but the knots run backwards inside the domain: nothing may be
    // read past the lists, and every piece keeps its range inside the domain.
    const std::vector<std::vector<double>> knot_lists{
        {0, 0, 0, 0, 0.9, 0.1, 1, 1, 1, 1},
        {0, 0, 0, 0, 5, 1, 1, 1, 1, 1},
        {0, 0, 0, 0, 0.5, 1, 0.2, 0.1, 1, 1},
        {0, 1, 0, 0, 0.5, 0.5, 1, 0, 1, 1},
    };
    std::vector<Vec3> pts;
    for (int i = 0; i < 6; ++i) pts.push_back({double(i), double(i % 2), 0});
    for (const auto& knots : knot_lists) {
        const auto pieces = nurbs_curve_to_cubic_beziers(nurbs_curve_new(3, pts, std::nullopt, knots));
        // The number of pieces is left open, so a conversion that returns none passes too.
        for (const RangedCubicBezier& r : pieces) {
            EXPECT_GE(r.t0, 0.0);
            EXPECT_LE(r.t1, 1.0);
        }
    }
}

TEST(TrimmedNurbsToCubicBeziers, CutsPiecesToEachRangeInOrder)
{
    const NurbsCurve c = nurbs_curve_new(3, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 1, 0}, {4, 0, 0}},
                                         std::vector<double>{1, 2, 1, 0.5, 1}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1});
    const auto whole = nurbs_curve_to_cubic_beziers(c);
    ASSERT_EQ(whole.size(), 2u);

    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> ranges;
        std::vector<std::pair<double, double>> spans;  // curve parameters of each output segment
    };
    // Results follow the order of the ranges as listed, while within one range the parameters
    // increase. The range 0.25 to 0.75 takes the second half of piece [0, 0.5] and the first half
    // of piece [0.5, 1]. Parts outside the domain are clipped, and a sliver of 1e-13 yields no
    // segment.
    const std::vector<Case> cases{
        {"whole domain", {{0, 1}}, {{0, 0.5}, {0.5, 1}}},
        {"inside both pieces", {{0.25, 0.75}}, {{0.25, 0.5}, {0.5, 0.75}}},
        {"downwards range keeps increasing order", {{0.75, 0.25}}, {{0.25, 0.5}, {0.5, 0.75}}},
        {"inside one piece", {{0.6, 0.9}}, {{0.6, 0.9}}},
        {"beyond the domain", {{-1, 0.3}}, {{0, 0.3}}},
        {"two ranges in list order", {{0.8, 1}, {0, 0.1}}, {{0.8, 1}, {0, 0.1}}},
        {"empty range", {{0.5, 0.5}}, {}},
        {"touching a piece end only", {{0.5, 0.5 + 1e-13}}, {}},
        {"NaN end", {{kNaN, 0.7}}, {}},
    };
    for (const Case& k : cases) {
        const auto out = trimmed_nurbs_to_cubic_beziers(c, k.ranges);
        ASSERT_EQ(out.size(), k.spans.size()) << k.name;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto [a, b] = k.spans[i];
            expect_near(evaluate_cubic_bezier(out[i], 0.0), evaluate_nurbs_curve(c, a), 1e-12);
            // The middle of a segment must match the middle of its parameter span. A cut that kept
            // the shape but shifted the parametrization through its weights would pass at both
            // ends and fail here.
            expect_near(evaluate_cubic_bezier(out[i], 0.5), evaluate_nurbs_curve(c, 0.5 * (a + b)), 1e-12);
            expect_near(evaluate_cubic_bezier(out[i], 1.0), evaluate_nurbs_curve(c, b), 1e-12);
        }
    }
    // A range covering a piece within 1e-9 hands it over unchanged.
    const auto kept = trimmed_nurbs_to_cubic_beziers(c, std::vector<std::pair<double, double>>{{1e-10, 0.5}});
    ASSERT_EQ(kept.size(), 1u);
    // Exact equality tells the untouched piece from one cut at 1e-10, whose inner control point
    // would have moved slightly.
    EXPECT_EQ(kept[0].p1, whole[0].bezier.p1);
    EXPECT_EQ(kept[0].w1, whole[0].bezier.w1);
    // An invalid curve gives no segments even when the requested range is a proper one.
    EXPECT_TRUE(trimmed_nurbs_to_cubic_beziers(nurbs_curve_new(0, kFour, std::nullopt, {}),
                                               std::vector<std::pair<double, double>>{{0, 1}})
                    .empty());
}

}  // namespace
}  // namespace morvalden
