/*
 * Checks the helpers used when an edge curve is sampled and compared with a surface's trim: the
 * cache of earlier results, evaluation and unwrapping on closed curves, parameter refitting, the
 * cursor walk along a polyline, and the bound on how far a curve strays from its chords. Faster
 * paths are held against a plain computation of the same value, bit for bit where callers could
 * otherwise see a difference. The random inputs come from fixed seeds, and cursors and cache
 * counters carry over between calls, so the order of calls within a test matters.
 */
#include "brep_model/trimmed_brep/edge_curve_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "brep_model/trimmed_brep/trim_sample_cache.h"
#include "core/error.h"
#include "parameter_space/loop_distance.h"
#include "support/expect_geometry.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

TEST(VertexUv, ExactPointsFirstThenTheSurfacesLastVertex)
{
    TrimSampleCache cache;
    const Vec3 p{1, 2, 3};
    EXPECT_FALSE(cache.lookup_vertex_uv(0, p));
    cache.record_vertex_uv(0, p, {0.1, 0.2});
    cache.record_vertex_uv(0, {4, 5, 6}, {0.3, 0.4});
    EXPECT_EQ(cache.lookup_vertex_uv(0, p), (Vec2{0.1, 0.2}));
    // Adding 1 to the bit pattern of 1.0 gives the next larger double, so even the smallest change
    // to a coordinate is no longer an exact match.
    const Vec3 next_bit{std::bit_cast<double>(std::bit_cast<std::uint64_t>(1.0) + 1), 2, 3};
    EXPECT_EQ(cache.lookup_vertex_uv(0, next_bit), (Vec2{0.3, 0.4}));  // the last recorded on surface 0
    EXPECT_FALSE(cache.lookup_vertex_uv(1, p));
    cache.record_vertex_uv(0, p, {0.5, 0.6});  // overwritten
    EXPECT_EQ(cache.lookup_vertex_uv(0, p), (Vec2{0.5, 0.6}));
    // The counters cover every lookup above: two exact matches, one answer from the surface's last
    // vertex, and two misses, one before anything was recorded and one on surface 1. Adding a
    // lookup to this test changes them.
    EXPECT_EQ(cache.stats().vertex_hits, 2u);
    EXPECT_EQ(cache.stats().vertex_fallbacks, 1u);
    EXPECT_EQ(cache.stats().vertex_misses, 2u);
}

// Enough pairs to make the tables grow several times; every third pair is
// stored twice, and the later record must be the one found.
TEST(EdgeSurfaceRecords, EachPairFindsItsLastStoreAfterTheTablesGrow)
{
    TrimSampleCache cache;
    constexpr std::uint64_t kPairs = 200;
    std::vector<std::shared_ptr<const EdgeProjection>> projections;
    std::vector<std::shared_ptr<const PartnerSamples>> partners;
    for (std::uint64_t i = 0; i < kPairs; ++i) {
        // Each i gets a pair of its own, with three pairs sharing a first member: i = 7 gives {2,
        // 1}.
        const EdgeSurfaceKey key{i / 3, i % 3};
        EXPECT_FALSE(cache.has_edge_projection(key));
        // These early searches find nothing and must not count as hits, since the totals at the
        // end allow exactly one hit per pair.
        EXPECT_EQ(cache.find_edge_projection(key), nullptr);
        EXPECT_EQ(cache.find_partner_samples(key), nullptr);
        const int stores = i % 3 == 0 ? 2 : 1;
        for (int k = 0; k < stores; ++k) {
            auto projection = std::make_shared<EdgeProjection>();
            projection->deviations.assign(1, static_cast<double>(i));
            // The size is 0 for every fifth pair. Such a record must still be found as a stored
            // pointer, distinct from the null that means nothing is stored.
            auto samples = std::make_shared<PartnerSamples>(static_cast<std::size_t>(i % 5));
            cache.store_edge_projection(key, projection);
            cache.store_partner_samples(key, samples);
            // Only the last store is remembered. The comparison below is by pointer, so finding
            // the first of two records fails even though both hold the same values.
            if (k + 1 == stores) {
                projections.push_back(projection);
                partners.push_back(samples);
            }
        }
    }
    // The search runs after all the stores, so records placed while the tables were small are
    // looked up in their grown form.
    for (std::uint64_t i = 0; i < kPairs; ++i) {
        const EdgeSurfaceKey key{i / 3, i % 3};
        // Asking whether a projection exists leaves the hit counter alone: with this call counted,
        // the total would be twice kPairs.
        EXPECT_TRUE(cache.has_edge_projection(key));
        EXPECT_EQ(cache.find_edge_projection(key), projections[i]) << i;
        EXPECT_EQ(cache.find_partner_samples(key), partners[i]) << i;
    }
    EXPECT_EQ(cache.find_edge_projection({kPairs, 0}), nullptr);
    // The first member 0 is in use, but only with second members 0 to 2, so a match on half the
    // key would be caught here.
    EXPECT_EQ(cache.find_partner_samples({0, 3}), nullptr);
    EXPECT_EQ(cache.stats().projection_hits, kPairs);
    EXPECT_EQ(cache.stats().partner_hits, kPairs);
    // Pairs with i divisible by 3 are stored twice. Among 200 there are (200 + 2) / 3 = 67 of
    // them, from 0 to 198, which makes 267 stores. Replacing a record counts as a store too.
    EXPECT_EQ(cache.stats().projection_stores, kPairs + (kPairs + 2) / 3);
    EXPECT_EQ(cache.stats().partner_stores, kPairs + (kPairs + 2) / 3);
}

TEST(EvaluateEdgeCurveAt, WrapsPastTheEndOfClosedCurves)
{
    const Curve circle{test::nurbs_circle(1.0, 0.0)};
    const auto at = [&](double t) { return evaluate_nurbs_curve(*circle.as<Curve::Nurbs>(), t); };
    const EdgeCurveContext plain{&circle, std::nullopt, false};
    // The circle's domain is [0, 1], so 1.25 wraps by one period to 0.25 even without a range in
    // the context.
    EXPECT_EQ(evaluate_edge_curve_at(plain, 1.25), at(0.25));
    EXPECT_EQ(evaluate_edge_curve_at(plain, 1 + 1e-10), at(1.0));  // within the slack: not wrapped, clamped
    const EdgeCurveContext marked{&circle, std::pair{0.0, 1.0}, true};
    // Below the start, the wrap depends on the flag: -0.25 becomes 0.75 here, while the unflagged
    // context with the same range stays at the start.
    EXPECT_EQ(evaluate_edge_curve_at(marked, -0.25), at(0.75));
    const EdgeCurveContext unmarked{&circle, std::pair{0.0, 1.0}, false};
    EXPECT_EQ(evaluate_edge_curve_at(unmarked, -0.25), at(0.0));  // clamped by the evaluation
}

TEST(EdgeCurvePoints, GiveTheBitsOfEachPointEvaluatedAlone)
{
    RandomNurbs random(47);
    std::vector<Curve> curves{Curve{test::nurbs_circle(1.0, 0.0)}, Curve{Curve::Circle{2.0, -kPi, kPi, Frame{}}},
                              Curve{Curve::Line{{0, 0, 0}, {1, 2, 3}}}};
    for (int k = 0; k < 12; ++k) curves.emplace_back(random.curve(1 + k % 4, k % 3 != 0, k % 2 == 0));
    // The count is taken before the next loop appends to the same vector. Testing against
    // curves.size() there would never end, as each pass adds an element.
    const std::size_t plain_curves = curves.size();
    // The edge evaluation tests the curve itself, the plain one its innermost curve.
    for (std::size_t k = 0; k < plain_curves; ++k) curves.emplace_back(Curve::Trimmed{k % 2 == 0, curves[k]});
    // The contexts hold pointers to the vector's elements, so the vector must not grow from here
    // on.
    for (const Curve& c : curves) {
        const auto [t0, t1] = curve_domain(c);
        for (const EdgeCurveContext& context : {EdgeCurveContext{&c, std::nullopt, false},
                                               EdgeCurveContext{&c, std::pair{t0, t1}, true},
                                               EdgeCurveContext{&c, std::pair{t0, t1}, false}}) {
            // One evaluator serves all 200 parameters, which jump about at random. Whatever it
            // keeps from one call to the next must not alter a later answer.
            EdgeCurvePoints points(context);
            for (int i = 0; i < 200; ++i) {
                // Within the domain and up to half of it beyond either end, where the wraps act.
                const double t = t0 + (t1 - t0) * random.uniform(-0.5, 1.5);
                ASSERT_TRUE(same_bits(points(t), evaluate_edge_curve_at(context, t))) << t;
            }
        }
    }
}

TEST(UnwrapClosedCurveParameters, StepsStayWithinHalfAPeriod)
{
    // The step from 6.2 to 0.1 is -6.1, more than half of the period 2 pi, so a period is added:
    // about 6.383, a step of 0.183.
    EXPECT_EQ(unwrap_closed_curve_parameters(std::pair{0.0, 2 * kPi}, {6.2, 0.1}), (std::vector<double>{6.2, 2 * kPi + 0.1}));
    EXPECT_EQ(unwrap_closed_curve_parameters(std::nullopt, {6.2, 0.1}), (std::vector<double>{6.2, 0.1}));
    // Each value is compared with its already unwrapped predecessor. 0.95 is 0.85 above 0.1 and
    // becomes -0.05; 0.8 is then 0.85 above -0.05 and becomes -0.2.
    const std::vector<double> back = unwrap_closed_curve_parameters(std::pair{0.0, 1.0}, {0.1, 0.95, 0.8});
    EXPECT_NEAR(back[1], -0.05, 1e-15);
    EXPECT_NEAR(back[2], -0.2, 1e-15);
}

TEST(RefitNurbsParameters, RefindsEachParameterNearItsPredecessor)
{
    const Curve circle{test::nurbs_circle(1.0, 0.0)};
    const auto at = [&](double t) { return evaluate_nurbs_curve(*circle.as<Curve::Nurbs>(), t); };
    const std::vector<Vec3> points{at(0.1), at(0.2), at(0.3)};
    // All three starting parameters are wrong, so the results can only come from the points
    // themselves.
    const std::vector<double> t = refit_nurbs_parameters(circle, points, {0.5, 0.5, 0.5});
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(t[i], 0.1 * static_cast<double>(i + 1), 1e-9);
    const Curve line{Curve::Line{{0, 0, 0}, {1, 0, 0}}};
    // A line's parameters pass through untouched, even though 7, 8 and 9 do not belong to these
    // points.
    EXPECT_EQ(refit_nurbs_parameters(line, points, {7, 8, 9}), (std::vector<double>{7, 8, 9}));
    // Three points with a single parameter break the precondition of one parameter per point,
    // which throws.
    EXPECT_THROW(refit_nurbs_parameters(circle, points, {0.5}), InternalError);
}

std::vector<PreparedSegment> segments_of(std::span<const Vec3> q)
{
    std::vector<PreparedSegment> out;
    // n points give n - 1 segments. Writing the test as k + 1 < size avoids an unsigned size - 1,
    // which would wrap round for an empty span.
    for (std::size_t k = 0; k + 1 < q.size(); ++k) out.push_back(prepare_segment(q[k], q[k + 1]));
    return out;
}

TEST(DistanceToPolylineFromCursor, WalksForwardAndLooksOneSegmentBack)
{
    const std::vector<PreparedSegment> q = segments_of(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    std::size_t cursor = 0;
    // The second argument is the index of the last segment, 2 for the three segments here. The
    // cursor is both read and updated by the call.
    EXPECT_DOUBLE_EQ(distance_to_polyline_from_cursor(cursor, 2, q, {0.5, 1, 0}), 1.0);
    EXPECT_EQ(cursor, 0u);
    // From segment 0 the distances fall from about 1.58 to 0.71 to 0.5, so the walk goes on to
    // segment 2.
    EXPECT_DOUBLE_EQ(distance_to_polyline_from_cursor(cursor, 2, q, {2.5, 0.5, 0}), 0.5);
    EXPECT_EQ(cursor, 2u);
    // The cursor never moves back, but the segment before it still counts.
    EXPECT_DOUBLE_EQ(distance_to_polyline_from_cursor(cursor, 2, q, {1.5, 0.25, 0}), 0.25);
    // The point is 0.25 from segment 1 and about 0.56 from segment 2. The smaller distance is
    // returned although the cursor stays on 2.
    EXPECT_EQ(cursor, 2u);
    // A single point makes no segment, so there is nothing to measure against and the call throws.
    EXPECT_THROW(distance_to_polyline_from_cursor(cursor, 0, segments_of(std::vector<Vec3>{{0, 0, 0}}), {0, 0, 0}),
                 InternalError);
}

// The walk taking every segment's distance afresh at each look.
double plain_walk(std::size_t& cursor, std::size_t last_start, std::span<const Vec3> q, Vec3 x)
{
    // A cursor beyond the last segment is pulled back first. The walk below stops at the first
    // segment whose successor is strictly farther, so ties move it on, and a nearer segment past a
    // farther one is not reached.
    std::size_t i = std::min(cursor, last_start);
    const auto segment = [&](std::size_t k) { return point_segment_distance(x, q[k], q[k + 1]); };
    while (i < last_start && segment(i + 1) <= segment(i)) ++i;
    cursor = i;
    // Segment 0 has no predecessor, so the look back is left out there.
    return i > 0 ? std::min(segment(i), segment(i - 1)) : segment(i);
}

TEST(DistanceToPolylineFromCursor, GivesThePlainWalksDistancesAndCursors)
{
    RandomNurbs random(11);
    for (int k = 0; k < 40; ++k) {
        // Wavy polylines with runs of equal points, queried near random points of them.
        std::vector<Vec3> q;
        for (int i = 0; i < 3 + k; ++i) {
            const double a = 0.3 * i;
            q.push_back({a, std::sin(3 * a) * (k % 4), random.uniform(-0.1, 0.1)});
            // Repeating a point makes a segment of zero length, which exercises both the distance
            // to a degenerate segment and the walk's handling of ties.
            if (random.integer(0, 5) == 0) q.push_back(q.back());
        }
        const std::vector<PreparedSegment> segments = segments_of(q);
        // Each cursor is carried through all queries of its polyline, so a wrong step would also
        // disturb the queries after it.
        std::size_t fast = 0, plain = 0;
        for (int i = 0; i < 4 * k + 8; ++i) {
            const Vec3 x = q[random.integer(0, q.size() - 1)] + Vec3{random.uniform(-0.3, 0.3), 0.2, 0.0};
            // With n points the last segment is n - 2, written here as segments.size() - 1 and in
            // the plain walk as q.size() - 2.
            const double d = distance_to_polyline_from_cursor(fast, segments.size() - 1, segments, x);
            ASSERT_TRUE(same_bits(d, plain_walk(plain, q.size() - 2, q, x)));
            ASSERT_EQ(fast, plain);
        }
    }
}

// The largest distance doubling_samples measures between a mid point and its
// chord over the m pieces of [base, base + delta]; with a bound, each piece's
// distance is checked against the bound of that piece.
double measured_sag(const Curve& c, double base, double delta, std::uint64_t m, const ChordSagBound* sag = nullptr)
{
    EdgeCurvePoints at(EdgeCurveContext{&c, std::nullopt, false});
    const auto param = [&](std::uint64_t i, std::uint64_t k) {
        // Neighbouring pieces get the same bits for their shared end, since both evaluate the same
        // expression. A negative delta makes the pieces run downwards.
        return base + (static_cast<double>(i) * delta) / static_cast<double>(k);
    };
    double worst = 0.0;
    for (std::uint64_t i = 0; i < m; ++i) {
        const double a = param(i, m), b = param(i + 1, m);
        // The mid point is an odd step on a grid twice as fine: for m = 4, piece 1 runs from 2/8
        // to 4/8 of delta and its middle is 3/8.
        const double d = point_segment_distance(at(param(2 * i + 1, 2 * m)), at(a), at(b));
        if (sag) {
            // A failure here is recorded but does not stop the loop, so the caller has to check
            // for it.
            EXPECT_LE(d, sag->over(a, b)) << "piece " << i << " of " << m << " [" << a << ", " << b << "]";
        }
        worst = std::max(worst, d);
    }
    return worst;
}

TEST(ChordSagBound, BoundsEveryMeasuredSag)
{
    RandomNurbs random(29);
    // The second axis is about 1.37 long and not perpendicular to the first, so a circle placed on
    // this frame does not come out round. The far origin adds rounding error to every point.
    const Frame skewed{{1e3, -2e3, 5e2}, {0.6, 0.8, 0.0}, {-1.3, 0.2, 0.4}, {0.0, 0.0, 1.0}};
    std::vector<Curve> curves{Curve{Curve::Circle{2.0, 0.0, 2 * kPi, Frame{}}},
                              Curve{Curve::Circle{0.01, 0.0, 2 * kPi, skewed}},
                              Curve{Curve::Ellipse{3.0, 0.5, 0.0, 2 * kPi, skewed}},
                              Curve{Curve::Line{{1, 2, 3}, {-4, 5, 6}}}};
    for (int k = 0; k < 60; ++k) curves.emplace_back(random.curve(1 + k % 5, k % 3 != 0, false));
    // Curves of more control points than the bound's scratch keeps on the
    // stack, on simple interior knots (a knot repeated degree times has no bound).
    for (const std::uint64_t count : {66u, 90u}) {
        for (const std::uint64_t degree : {2u, 3u}) {
            std::vector<double> knots(degree + 1, 0.0);
            // With count 66 and degree 2 this gives the 63 interior knots 1/64 to 63/64. With 3
            // equal knots at each end that makes 69, which is count + degree + 1.
            for (std::uint64_t i = 1; i + degree < count; ++i) knots.push_back(double(i) / double(count - degree));
            knots.insert(knots.end(), degree + 1, 1.0);
            curves.emplace_back(nurbs_curve_new(degree, random.points(count), random.weights(count, false), knots));
        }
    }
    int bounded = 0;
    for (const Curve& c : curves) {
        const auto [t0, t1] = curve_domain(c);
        for (int trial = 0; trial < 30; ++trial) {
            double a = t0 + (t1 - t0) * random.unit(), b = t0 + (t1 - t0) * random.unit();
            // Some intervals keep to the curve's last spans.
            if (trial % 3 == 2) {
                // The last twentieth of the domain is picked separately, as uniformly drawn
                // intervals would seldom lie wholly within it.
                a = t1 - (t1 - t0) * 0.05 * random.unit();
                b = t1 - (t1 - t0) * 0.05 * random.unit();
            }
            if (trial % 2 == 0) std::swap(a, b);
            // The interval is given as a start and a signed length, so b - a may be negative. The
            // piece length passed to at() below is therefore made positive.
            const std::optional<ChordSagBound> sag = ChordSagBound::of(c, a, b - a);
            if (!sag) continue;
            ++bounded;
            for (std::uint64_t m = 1; m <= 256; m *= 2) {
                // Two forms of the bound are tested: over() for the particular piece, inside the
                // helper, and at() for a piece of that length anywhere in the interval.
                ASSERT_LE(measured_sag(c, a, b - a, m, &*sag), sag->at(std::fabs(b - a) / static_cast<double>(m)))
                    << "curve " << (&c - curves.data()) << " [" << a << ", " << b << "] m " << m;
                // This stops at the first piece that broke its own bound and names the curve,
                // instead of repeating the failure for each finer division.
                ASSERT_FALSE(HasFailure()) << "curve " << (&c - curves.data()) << " [" << a << ", " << b << "] m " << m;
            }
        }
    }
    // Curves without a bound are skipped above, so a bound that was nearly always absent would
    // pass unnoticed without this count. There are 68 curves with 30 trials each, 2040 in all.
    EXPECT_GT(bounded, 600);
}

TEST(ChordSagBound, IsTightOnCirclesAndAbsentWhereItCannotHold)
{
    // A circle's sag r (1 - cos(h / 2)) is about r h^2 / 8: the bound is that
    // to within its rounding margin.
    const Curve circle{Curve::Circle{2.0, 0.0, 2 * kPi, Frame{}}};
    const std::optional<ChordSagBound> sag = ChordSagBound::of(circle, 0.0, 1.0);
    ASSERT_TRUE(sag);
    // Ten pieces of [0, 1] have h = 0.1. The formula gives 2 * 0.01 / 8 = 0.0025 and the true sag
    // is about 0.0024995, so 1e-6 leaves little room for a looser bound.
    EXPECT_NEAR(sag->at(0.1), measured_sag(circle, 0.0, 1.0, 10), 1e-6);

    const auto nurbs = [](std::uint64_t degree, std::vector<double> knots, std::vector<double> weights) {
        std::vector<Vec3> points;
        // There is one control point per weight, zigzagging between y = 0 and y = 1, so the knot
        // list must hold weights + degree + 1 entries.
        for (std::size_t i = 0; i < weights.size(); ++i) points.push_back({double(i), double(i % 2), 0.0});
        return Curve{nurbs_curve_new(degree, points, weights, std::move(knots))};
    };
    const Curve smooth = nurbs(2, {0, 0, 0, 0.5, 1, 1, 1}, {1, 1, 1, 1});
    const Curve kinked = nurbs(2, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, {1, 1, 1, 1, 1});
    const Curve polygon = nurbs(1, {0, 0, 0.5, 1, 1}, {1, 1, 1});
    // This differs from the smooth curve only in one weight of 2, which alone is enough for no
    // bound to be given.
    const Curve rational = nurbs(2, {0, 0, 0, 0.5, 1, 1, 1}, {1, 2, 1, 1});
    const Curve far_axis{Curve::Circle{1.0, 0.0, 1.0, Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, NAN}}}};
    EXPECT_TRUE(ChordSagBound::of(smooth, 0.0, 1.0));
    EXPECT_FALSE(ChordSagBound::of(smooth, 0.5, 0.6));   // past the domain end: evaluation wraps or clamps
    EXPECT_FALSE(ChordSagBound::of(kinked, 0.0, 1.0));   // a knot repeated degree times
    EXPECT_FALSE(ChordSagBound::of(polygon, 0.0, 1.0));  // degree 1 kinks at every knot
    EXPECT_FALSE(ChordSagBound::of(rational, 0.0, 1.0));
    EXPECT_FALSE(ChordSagBound::of(far_axis, 0.0, 1.0));  // every point NaN
    // An infinite length has no finite pieces to bound, so even a circle gets no bound here.
    EXPECT_FALSE(ChordSagBound::of(circle, 0.0, INFINITY));
}

}  // namespace
}  // namespace morvalden
