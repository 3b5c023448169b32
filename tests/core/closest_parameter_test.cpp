#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "core/numeric.h"
#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/control_box_reach.h"
#include "core/nurbs/curve_sample_size.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_curve_points.h"
#include "support/random_nurbs.h"

namespace morvalden {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The point 3t on the x axis for t in [0, 1].
NurbsCurve straight_cubic()
{
    return nurbs_curve_new(3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1});
}

// Full unit circle in the xy plane from four rational quadratic arcs on [0, 4],
// starting and ending at (1, 0, 0); quarter k spans [k, k + 1].
NurbsCurve unit_circle()
{
    const double w = std::sqrt(0.5);
    return nurbs_curve_new(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}},
                           std::vector<double>{1, w, 1, w, 1, w, 1, w, 1}, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4});
}

TEST(NurbsClosestParameter, StraightCubicFindsTheFootAndClampsAtTheEnds)
{
    const NurbsCurve c = straight_cubic();
    EXPECT_EQ(nurbs_curve_closest_parameter(c, {1.5, 5, 0}), 0.5);
    // Squared distances are flat at their minimum: a point off the curve is found
    // to about the square root of the rounding unit, one on it far better.
    EXPECT_NEAR(nurbs_curve_closest_parameter(c, {1.0, -2, 3}), 1.0 / 3.0, 1e-7);
    EXPECT_NEAR(nurbs_curve_closest_parameter(c, {2.9, 0, 0}), 2.9 / 3.0, 1e-12);
    EXPECT_EQ(nurbs_curve_closest_parameter(c, {-4, 1, 0}), 0.0);
    EXPECT_EQ(nurbs_curve_closest_parameter(c, {7, 1, 0}), 1.0);
}

TEST(NurbsClosestParameter, ReachesTheNearestPointOfACircle)
{
    const NurbsCurve c = unit_circle();
    for (double angle : {0.3, 1.0, 2.2, 3.5, 5.0}) {
        const Vec3 q{2 * std::cos(angle), 2 * std::sin(angle), 0.5};
        const double t = nurbs_curve_closest_parameter(c, q);
        const Vec3 p = evaluate_nurbs_curve(c, t);
        EXPECT_NEAR(std::atan2(p.y, p.x), std::remainder(angle, 2 * std::numbers::pi), 1e-7) << angle;
    }
}

TEST(NurbsClosestParameter, ClosedCurveSearchesAcrossTheSeam)
{
    // Just below the seam: the samples at both ends tie, and only the search
    // from the end of the domain can move towards the point.
    const NurbsCurve c = unit_circle();
    const Vec3 q{1.5, -0.01, 0};
    const double t = nurbs_curve_closest_parameter(c, q);
    EXPECT_GT(t, 3.99);
    EXPECT_LT(t, 4.0);
    EXPECT_NEAR(distance(evaluate_nurbs_curve(c, t), q), length(q) - 1.0, 1e-12);
    // Just above the seam the search from the start wins.
    const double t_above = nurbs_curve_closest_parameter(c, {1.5, 0.01, 0});
    EXPECT_GT(t_above, 0.0);
    EXPECT_LT(t_above, 0.01);
}

// Distance from C(t) to the point of the parameter found for it.
double round_trip_error(const NurbsCurve& c, double t)
{
    const Vec3 q = evaluate_nurbs_curve(c, t);
    return distance(evaluate_nurbs_curve(c, nurbs_curve_closest_parameter(c, q)), q);
}

TEST(NurbsClosestParameter, PointsWhereTheCurveTurnsBackComeBackExactly)
{
    // Near the turn the nearest even sample, or the first search's first steps,
    // lie on the returning stretch; the search settled there before.
    struct Case {
        const char* name;
        NurbsCurve curve;
    };
    const Case cases[] = {
        {"hairpin polyline",
         nurbs_curve_new(1, {{0, 0, 0}, {1, 0, 0}, {0.1, 0.01, 0}}, std::nullopt, {0, 0, 0.5, 1, 1})},
        {"quadratic with a kink at a double knot",
         nurbs_curve_new(2, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0.1, 0.05, 0}, {0, 0.1, 0}}, std::nullopt,
                         {0, 0, 0, 0.3, 0.3, 1, 1, 1})},
    };
    for (const Case& c : cases) {
        for (int i = 0; i <= 200; ++i) EXPECT_LE(round_trip_error(c.curve, i / 200.0), 1e-12) << c.name << " " << i;
    }
}

TEST(NurbsClosestParameter, PointsOnRandomCurvesComeBack)
{
    // Control points anywhere in a cube, so the curves loop and turn back;
    // repeated knots put kinks in them. Every point of the curve, the kinks
    // included, must come back to within 1e-9 of the curve's size.
    RandomNurbs random(20240611);
    for (std::uint64_t degree = 1; degree <= 9; ++degree) {
        for (const bool clamped : {true, false}) {
            for (const bool rational : {false, true}) {
                for (int k = 0; k < 8; ++k) {
                    const NurbsCurve c = random.curve(degree, clamped, rational);
                    const double size = sampled_size(c);
                    std::vector<double> parameters = nurbs_curve_interior_knots(c);
                    for (int i = 0; i < 8; ++i) parameters.push_back(random.uniform(c.knots[degree], c.knots[c.control_points.size()]));
                    for (const double t : parameters) {
                        EXPECT_LE(round_trip_error(c, t), 1e-9 * size)
                            << "degree " << degree << (clamped ? " clamped" : " unclamped")
                            << (rational ? " rational" : "") << " curve " << k << " t " << t;
                    }
                }
            }
        }
    }
}

TEST(NurbsClosestParameter, OneSearchForManyPointsAnswersAsFreshSearches)
{
    // The samples taken for the first point serve the rest: nothing of one
    // point's search may leak into the next. Points on the curve (its start and
    // end among them), off it, far away and NaN, in an order that jumps about.
    RandomNurbs random(20261215);
    std::vector<NurbsCurve> curves{straight_cubic(), unit_circle()};
    for (std::uint64_t degree = 1; degree <= 6; ++degree) {
        for (const bool rational : {false, true}) curves.push_back(random.curve(degree, true, rational));
    }
    curves.push_back(nurbs_curve_new(3, straight_cubic().control_points, std::nullopt, {0.5, 1}));
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const NurbsCurve& c = curves[k];
        std::vector<Vec3> points{{kNaN, 0, 0}, {40, -30, 20}};
        if (c.knots.size() > c.control_points.size()) {
            const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
            for (const double t : {t1, 0.5 * (t0 + t1), t0, t0 + 0.1 * (t1 - t0)}) {
                const Vec3 p = evaluate_nurbs_curve(c, t);
                points.push_back(p);
                points.push_back(p + Vec3{0.3, -0.2, 0.1});
            }
        }
        NurbsClosestParameterSearch shared(c);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double fresh = nurbs_curve_closest_parameter(c, points[i]);
            const double reused = shared.closest(points[i]);
            EXPECT_TRUE(fresh == reused || (std::isnan(fresh) && std::isnan(reused)))
                << "curve " << k << " point " << i;
        }
    }
}

// A curve that runs roughly along x, bending a little: its end lies outside
// the box of the control points of every span before the last.
NurbsCurve gentle_curve(RandomNurbs& random, std::uint64_t degree, bool clamped, bool rational)
{
    NurbsCurve c = random.curve(degree, clamped, rational);
    for (std::size_t i = 0; i < c.control_points.size(); ++i) {
        c.control_points[i] = {static_cast<double>(i) + random.uniform(-0.2, 0.2), random.uniform(-0.3, 0.3),
                               random.uniform(-0.3, 0.3)};
    }
    return c;
}

// The knots moved and stretched onto [a, b], so that the last even sample
// need not fall on the domain end to the bit.
NurbsCurve with_domain(NurbsCurve c, double a, double b)
{
    for (double& k : c.knots) k = a + k * (b - a);
    return c;
}

// For every degree 1 to 7, clamped or not, rational or not: `gentle` gentle
// curves, the first `looping` of them each followed by a random one (which
// mostly loops), each on a random domain.
std::vector<NurbsCurve> gentle_and_looping_curves(RandomNurbs& random, int gentle, int looping)
{
    std::vector<NurbsCurve> curves;
    for (std::uint64_t degree = 1; degree <= 7; ++degree) {
        for (const bool clamped : {true, false}) {
            for (const bool rational : {false, true}) {
                for (int k = 0; k < gentle; ++k) {
                    const double a = random.uniform(-3, 3), b = a + random.uniform(0.01, 40);
                    curves.push_back(with_domain(gentle_curve(random, degree, clamped, rational), a, b));
                    if (k < looping) curves.push_back(with_domain(random.curve(degree, clamped, rational), a, b));
                }
            }
        }
    }
    return curves;
}

TEST(NurbsClosestParameter, CurveEndAnsweredWithoutSamplesAsTheSearchAnswersIt)
{
    // Points that are a curve's end, as the last even sample or the plain
    // evaluator gives it, on gentle curves (where the control points prove
    // the answer), curves that loop (where they mostly do not), a polyline
    // that passes through its end point at an earlier even sample, and a
    // circle whose ends meet but for a last bit. Each answer, bit for bit,
    // that of the search that samples every point.
    RandomNurbs random(20261217);
    std::vector<NurbsCurve> curves = gentle_and_looping_curves(random, 3, 3);
    // Even sample 16 of 64 is the knot 0.25, where the polyline is at its end point.
    curves.push_back(nurbs_curve_new(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {1, 0, 0}}, std::nullopt,
                                     {0, 0, 0.25, 0.5, 0.75, 1, 1}));
    NurbsCurve almost_closed = unit_circle();
    almost_closed.control_points.back().y = 1e-13;
    curves.push_back(almost_closed);
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const NurbsCurve& c = curves[k];
        const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
        const double n = static_cast<double>(nurbs_closest_sample_count(nurbs_curve_interior_knots(c).size()));
        NurbsCurvePoints points(c);
        const Vec3 last = points.point_and_derivative(t0 + n * (t1 - t0) / n).point;
        const Vec3 end = evaluate_nurbs_curve(c, t1);
        const Vec3 start = evaluate_nurbs_curve(c, t0);
        NurbsClosestParameterSearch proved(c);
        NurbsClosestParameterSearch searched(c, NurbsClosestParameterSearch::EndProof::unused);
        // The start first, answered before any sample, then the end points
        // before and after the samples are taken.
        for (const Vec3 q : {start, last, end, Vec3{0.1, 0.2, 0.3}, last, end}) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(proved.closest(q)), std::bit_cast<std::uint64_t>(searched.closest(q)))
                << "curve " << k << " point " << q.x << " " << q.y << " " << q.z;
        }
    }
}

TEST(NurbsClosestParameter, PointsNearAnEndAnsweredFromTheSamplesThereAsFromAllOfThem)
{
    // Edge vertices a little off their curve's ends, on gentle curves (where
    // the rest of the curve is proved farther), on curves that loop back
    // near their ends (where it mostly is not), with knots close to the ends
    // and rational curves (which the step bound passes), then a point
    // inside that takes every sample: each answer, bit for bit, that of the
    // search that takes every sample for every point.
    RandomNurbs random(20261220);
    std::vector<NurbsCurve> curves = gentle_and_looping_curves(random, 6, 2);
    // Short spans at both ends, where the end's own span holds few samples.
    curves.push_back(nurbs_curve_new(3, {{0, 0, 0}, {0.01, 0.002, 0}, {1, 0.5, 0}, {2, -0.3, 0.1}, {2.99, 0.1, 0}, {3, 0, 0}},
                                     std::nullopt, {0, 0, 0, 0, 0.001, 0.5, 0.999, 0.999, 0.999, 0.999}));
    // A curve that comes back past its start: the start is not alone.
    curves.push_back(nurbs_curve_new(2, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0.05, 0.02, 0}}, std::nullopt,
                                     {0, 0, 0, 0.5, 1, 1, 1}));
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const NurbsCurve& c = curves[k];
        const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
        const Vec3 start = evaluate_nurbs_curve(c, t0), end = evaluate_nurbs_curve(c, t1);
        const Vec3 before_end = evaluate_nurbs_curve(c, t1 - 1e-3 * (t1 - t0));
        for (const double off : {1e-12, 1e-7, 1e-4, 1e-2, 0.3}) {
            const auto near = [&](Vec3 p) {
                return p + Vec3{random.uniform(-off, off), random.uniform(-off, off), random.uniform(-off, off)};
            };
            NurbsClosestParameterSearch proved(c);
            NurbsClosestParameterSearch searched(c, NurbsClosestParameterSearch::EndProof::used,
                                                 NurbsClosestParameterSearch::HullProof::used,
                                                 NurbsClosestParameterSearch::NearEndProof::unused);
            for (const Vec3 q : {near(start), near(end), near(before_end), end + (end - before_end) * 0.5,
                                 near(evaluate_nurbs_curve(c, 0.5 * (t0 + t1))), near(end)}) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(proved.closest(q)), std::bit_cast<std::uint64_t>(searched.closest(q)))
                    << "curve " << k << " off " << off << " point " << q.x << " " << q.y << " " << q.z;
            }
        }
    }
}

TEST(NurbsClosestParameter, CandidatesPassedOverByTheControlPointsChangeNoBit)
{
    // Curves that turn back on themselves give many candidate minima; points
    // on them, just off them, near their knots (where the stretches of two
    // spans meet) and far away, each answered bit for bit as by the search
    // that runs every candidate.
    RandomNurbs random(20261218);
    std::vector<NurbsCurve> curves{unit_circle()};
    for (std::uint64_t degree = 1; degree <= 7; ++degree) {
        for (const bool clamped : {true, false}) {
            for (const bool rational : {false, true}) {
                for (int k = 0; k < 8; ++k) curves.push_back(random.curve(degree, clamped, rational));
            }
        }
    }
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const NurbsCurve& c = curves[k];
        const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
        std::vector<double> at;
        for (int i = 0; i < 12; ++i) at.push_back(random.uniform(t0, t1));
        for (std::size_t j = c.degree + 1; j < c.control_points.size(); ++j) at.push_back(c.knots[j]);
        std::vector<Vec3> points;
        for (const double t : at) {
            const Vec3 p = evaluate_nurbs_curve(c, t);
            points.push_back(p);
            for (const double off : {1e-9, 1e-4, 0.05, 0.4}) {
                points.push_back(p + Vec3{random.uniform(-off, off), random.uniform(-off, off), random.uniform(-off, off)});
            }
        }
        // Halfway between two points of the curve: two stretches at nearly
        // the same distance, one of them often across a knot.
        for (std::size_t i = 0; i + 1 < at.size(); ++i) {
            const double t = clamp_value(at[i] + random.uniform(-0.02, 0.02), t0, t1);
            const Vec3 p = evaluate_nurbs_curve(c, t), r = evaluate_nurbs_curve(c, random.uniform(t0, t1));
            points.push_back((p + r) * 0.5);
        }
        points.push_back({30, -20, 10});
        NurbsClosestParameterSearch proved(c);
        NurbsClosestParameterSearch searched(c, NurbsClosestParameterSearch::EndProof::used,
                                             NurbsClosestParameterSearch::HullProof::unused);
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(proved.closest(points[i])),
                      std::bit_cast<std::uint64_t>(searched.closest(points[i])))
                << "curve " << k << " point " << i;
        }
    }
}

// A search lent an edge's curve, then made to keep a copy of it: its samples
// and answers carry over, and nothing of it reads the lent curve again, which
// is moved away here to show it. Each answer, before and after, is a fresh
// search's on the curve to the bit, at points on the curve (its ends among
// them), near it and far away, asked again after the copy too. Degrees 1 to
// 7, clamped or not, rational or not, with repeated knots, and closed.
TEST(NurbsCurveVertexSearch, LentCurveKeptAsACopyAnswersAsFreshSearches)
{
    RandomNurbs random(20261218);
    std::vector<NurbsCurve> curves = gentle_and_looping_curves(random, 1, 1);
    curves.push_back(unit_circle());
    curves.push_back(straight_cubic());
    int sampled = 0;
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const NurbsCurve& c = curves[k];
        const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
        const auto near = [&](double t, double off) {
            return evaluate_nurbs_curve(c, t) + Vec3{random.uniform(-off, off), random.uniform(-off, off), off};
        };
        const std::vector<Vec3> before{evaluate_nurbs_curve(c, t0), near(random.uniform(t0, t1), 0.05),
                                       evaluate_nurbs_curve(c, t1)};
        const std::vector<Vec3> after{near(random.uniform(t0, t1), 0.2), before[1], Vec3{40, -30, 20}, before[2],
                                      evaluate_nurbs_curve(c, random.uniform(t0, t1)), before[0]};
        // Copied after some answers, or before any: then everything the
        // search works out, its ends among it, is of the copy.
        for (const bool asked_while_lent : {true, false}) {
            NurbsCurve lent = c;
            NurbsCurveVertexSearch search(lent, NurbsCurveVertexSearch::Borrowed{});
            EXPECT_FALSE(search.sampled());
            ASSERT_TRUE(search.searches_copy_of(c));
            const auto same_as_fresh = [&](const std::vector<Vec3>& points, const char* when) {
                for (std::size_t i = 0; i < points.size(); ++i) {
                    const double fresh = nurbs_curve_closest_parameter(c, points[i]);
                    EXPECT_TRUE(std::bit_cast<std::uint64_t>(fresh) ==
                                std::bit_cast<std::uint64_t>(search.closest(points[i])))
                        << "curve " << k << " point " << i << " " << when;
                }
            };
            if (asked_while_lent) {
                same_as_fresh(before, "lent");
                sampled += search.sampled();
            }
            search.keep_copy();
            // The lent curve is the search's no more: bent, it would give other answers.
            for (Vec3& p : lent.control_points) p = Vec3{p.y, p.x + 1.0, -p.z};
            lent.weights.back() *= 2.0;
            ASSERT_TRUE(search.searches_copy_of(c));
            const NurbsClosestParameterSearch::Ends* ends = search.ends();
            ASSERT_NE(ends, nullptr) << "curve " << k;
            const Vec3 start = evaluate_nurbs_curve(c, t0);
            EXPECT_TRUE(same_bits(ends->start.x, start.x) && same_bits(ends->start.y, start.y) &&
                        same_bits(ends->start.z, start.z))
                << "curve " << k;
            same_as_fresh(after, "kept");
        }
    }
    // Most searches took the samples: the bound and the evaluator were made
    // again on the copy.
    EXPECT_GT(sampled, static_cast<int>(curves.size()) / 2);
}

TEST(NurbsClosestParameter, EndsAreTheSizeAndEndPointsOfThePlainEvaluator)
{
    // What a caller takes from the search instead of working it out again:
    // evaluate_nurbs_curve at its ends bit for bit, and comparisons with
    // nurbs_curve_sample_size over the domain as that size gives them, also
    // after points were searched; none for a knot list too short to hold the
    // domain. The distances compared lie on both sides of the size's and of
    // the control points' bound's thresholds, to the last bit.
    RandomNurbs random(20261219);
    std::vector<NurbsCurve> curves{straight_cubic(), unit_circle()};
    for (std::uint64_t degree = 1; degree <= 7; ++degree) {
        for (const bool clamped : {true, false}) {
            for (const bool rational : {false, true}) curves.push_back(random.curve(degree, clamped, rational));
        }
    }
    // Below the size's floor, where the size is 1e-9 whatever the points.
    NurbsCurve tiny = straight_cubic();
    for (Vec3& p : tiny.control_points) p = p * 1e-13;
    curves.push_back(tiny);
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const NurbsCurve& c = curves[k];
        const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
        for (const bool searched_first : {false, true}) {
            NurbsClosestParameterSearch search(c);
            if (searched_first) search.closest(evaluate_nurbs_curve(c, 0.5 * (t0 + t1)) + Vec3{0.1, 0.2, -0.1});
            const NurbsClosestParameterSearch::Ends* ends = search.ends();
            ASSERT_NE(ends, nullptr) << "curve " << k;
            const double size = nurbs_curve_sample_size(c, t0, t1);
            const std::optional<ControlBoxReach> box = control_box_reach(c);
            for (const double factor : {1e-9, 1e-6, 1.0}) {
                std::vector<double> distances{0.0, factor * 1e-9, factor * size, 0.5 * factor * size, 2.0 * factor * size,
                                              std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::infinity()};
                if (box) {
                    distances.push_back(factor * box->reach);
                    distances.push_back(0.75 * factor * box->reach);
                }
                for (std::size_t i = 0, n = distances.size(); i < n; ++i) {
                    distances.push_back(std::nextafter(distances[i], 0.0));
                    distances.push_back(std::nextafter(distances[i], std::numeric_limits<double>::infinity()));
                }
                for (const double d : distances) {
                    EXPECT_EQ(search.within_size(d, factor), d <= factor * size)
                        << "curve " << k << " factor " << factor << " distance " << d;
                }
            }
            for (const auto& [got, t] : {std::pair{ends->start, t0}, std::pair{ends->end, t1}}) {
                const Vec3 want = evaluate_nurbs_curve(c, t);
                EXPECT_TRUE(same_bits(got.x, want.x) && same_bits(got.y, want.y) && same_bits(got.z, want.z))
                    << "curve " << k << " t " << t;
            }
        }
    }
    const NurbsCurve broken = nurbs_curve_new(3, straight_cubic().control_points, std::nullopt, {0.5, 1});
    NurbsClosestParameterSearch search(broken);
    EXPECT_EQ(search.ends(), nullptr);
    EXPECT_FALSE(search.within_size(0.0, 1.0));
}

TEST(NurbsClosestParameter, SampleCountFollowsTheInteriorKnots)
{
    struct Case {
        std::uint64_t interior;
        std::uint64_t samples;
    };
    const Case cases[] = {{0, 64}, {15, 64}, {16, 68}, {200, 804}, {1022, 4092}, {1023, 4096}, {5000, 4096},
                          {UINT64_MAX, 4096}};
    for (const Case& c : cases) EXPECT_EQ(nurbs_closest_sample_count(c.interior), c.samples) << c.interior;
}

TEST(NurbsClosestParameter, BrokenCurvesGiveASafeParameter)
{
    const NurbsCurve good = straight_cubic();
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        std::vector<double> knots;
        std::uint64_t degree;
        double expected;
    };
    const std::vector<Case> cases{
        // Invalid counts with knots reaching index n: one fixed point, all samples tie.
        {"missing knot", good.control_points, {0.25, 0.25, 0.25, 0.25, 1, 1, 1}, 3, 0.25},
        {"knots end before index n", good.control_points, {0.5, 0.5, 0.5, 0.5}, 3, 0.5},
        {"knots end before the degree", good.control_points, {0.5, 1}, 3, 0.5},
        {"no knots", good.control_points, {}, 3, 0.0},
        {"huge degree", good.control_points, {0.75, 1}, UINT64_MAX, 0.75},
        {"inverted domain", good.control_points, {0, 0, 0, 1, 0.5, 1, 1, 1}, 3, 1.0},
    };
    for (const Case& c : cases) {
        const NurbsCurve curve = nurbs_curve_new(c.degree, c.points, std::nullopt, c.knots);
        EXPECT_EQ(nurbs_curve_closest_parameter(curve, {1.5, 1, 0}), c.expected) << c.name;
    }
    EXPECT_EQ(nurbs_curve_closest_parameter(good, {kNaN, 0, 0}), 0.0);
}

TEST(NurbsClosestParameter, RefinementStaysInsideTheDomain)
{
    const NurbsCurve c = straight_cubic();
    // Starting at the far end with a step larger than the domain: clamped, never outside.
    const auto [t, d] = refine_nurbs_curve_parameter(c, {-1, 0, 0}, 1.0, 16.0, 0.0, 1.0, 1);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(d, 1.0);
    // An inverted range (t0 > t1) searches the same interval.
    const auto [t_inv, d_inv] = refine_nurbs_curve_parameter(c, {1.5, 0, 0}, 1.0, 2.25, 1.0, 0.0, 2);
    EXPECT_NEAR(t_inv, 0.5, 1e-12);
    EXPECT_NEAR(d_inv, 0.0, 1e-20);
}

// The pattern search of refine_nurbs_curve_parameter with every point from
// evaluate_nurbs_curve, each step measured: what the search's own evaluator
// (which keeps the last knot span and skips repeated measures) must match.
std::pair<double, double> plain_refinement(const NurbsCurve& c, Vec3 q, double t, double d, double t0, double t1,
                                           std::uint64_t count)
{
    if (!(d > 0.0)) return {t, d};
    double h = (t1 - t0) / static_cast<double>(count);
    const double lo = std::min(t0, t1), hi = std::max(t0, t1);
    double best_t = t, best_d = d;
    for (int iteration = 0; iteration < 40; ++iteration) {
        const double s = best_t;
        for (const double x : {clamp_value(s - h, lo, hi), clamp_value(s + h, lo, hi)}) {
            const double dx = distance_squared(evaluate_nurbs_curve(c, x), q);
            if (dx < best_d) {
                best_t = x;
                best_d = dx;
            }
        }
        h *= 0.5;
    }
    return {best_t, best_d};
}

TEST(NurbsClosestParameter, RefinementMatchesThePlainEvaluatorBitForBit)
{
    // Random curves with repeated knots, points anywhere near them, starts
    // anywhere in the domain and steps from a tenth of it to all of it; one
    // curve with its interior knots out of order, where no span is kept.
    RandomNurbs random(20261216);
    std::vector<NurbsCurve> curves;
    for (std::uint64_t degree = 1; degree <= 7; ++degree) {
        for (const bool clamped : {true, false}) {
            for (const bool rational : {false, true}) curves.push_back(random.curve(degree, clamped, rational));
        }
    }
    NurbsCurve disordered = nurbs_curve_new(2, {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 1, 1}, {4, 0, 0}}, std::nullopt,
                                            {0, 0, 0, 0.7, 0.3, 1, 1, 1});
    curves.push_back(disordered);
    for (const NurbsCurve& c : curves) {
        const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
        for (int k = 0; k < 12; ++k) {
            const Vec3 q{random.uniform(-1.5, 1.5), random.uniform(-1.5, 1.5), random.uniform(-1.5, 1.5)};
            const double t = random.uniform(t0, t1);
            const double d = distance_squared(evaluate_nurbs_curve(c, t), q);
            const std::uint64_t count = k % 3 == 0 ? 1 : k % 3 == 1 ? 10 : 64;
            const auto [kept_t, kept_d] = refine_nurbs_curve_parameter(c, q, t, d, t0, t1, count);
            const auto [plain_t, plain_d] = plain_refinement(c, q, t, d, t0, t1, count);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(kept_t), std::bit_cast<std::uint64_t>(plain_t))
                << "degree " << c.degree << " start " << t;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(kept_d), std::bit_cast<std::uint64_t>(plain_d));
        }
    }
}

TEST(NurbsClosestParameter, StepsSkippedNearTheCurveChangeNoBit)
{
    // The search skips steps it can prove no nearer without measuring them.
    // Where that proof is tight: points on the curve and a rounding error or
    // a little more off it, searched from their own parameter and from the
    // domain's start, on curves far from the origin (where a point's
    // rounding is largest next to the curve's size) and on short, steep ones.
    RandomNurbs random(20261217);
    const double offsets[] = {0.0, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3};
    for (std::uint64_t degree = 1; degree <= 8; ++degree) {
        for (const bool clamped : {true, false}) {
            for (const Vec3 shift : {Vec3{}, Vec3{1e3, -2e3, 5e2}}) {
                NurbsCurve c = random.curve(degree, clamped, degree == 4);
                for (Vec3& p : c.control_points) p = p * (shift.x == 0.0 ? 1e-3 : 1.0) + shift;
                const double t0 = c.knots[degree], t1 = c.knots[c.control_points.size()];
                const double size = sampled_size(c);
                for (int k = 0; k < 24; ++k) {
                    const double t = k == 0 ? t0 : k == 1 ? t1 : random.uniform(t0, t1);
                    const Vec3 away = normalized_or_z(
                        Vec3{random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)});
                    const Vec3 q = evaluate_nurbs_curve(c, t) + away * (offsets[k % 6] * size);
                    const std::uint64_t count = k % 3 == 0 ? 1 : k % 3 == 1 ? 10 : 64;
                    for (const double start : {t, t0, 0.5 * (t0 + t1)}) {
                        const double d = distance_squared(evaluate_nurbs_curve(c, start), q);
                        const auto [kept_t, kept_d] = refine_nurbs_curve_parameter(c, q, start, d, t0, t1, count);
                        const auto [plain_t, plain_d] = plain_refinement(c, q, start, d, t0, t1, count);
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(kept_t), std::bit_cast<std::uint64_t>(plain_t))
                            << "degree " << degree << " t " << t << " start " << start << " offset " << offsets[k % 6];
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(kept_d), std::bit_cast<std::uint64_t>(plain_d));
                    }
                }
            }
        }
    }
}

TEST(NurbsClosestParameter, StepOntoADomainEndMeasuredOnlyWhereItCouldReplace)
{
    // A search from a domain end clamps a step onto that end in every round,
    // and the point there is known before the first: that step is left
    // unmeasured only while the known point is no nearer than the given
    // distance. The given distance is the end's own, a little more (the
    // step must then replace it), a little less and NaN, for points on the
    // end, off it, beyond it along the curve and far away.
    RandomNurbs random(20261218);
    for (std::uint64_t degree = 1; degree <= 5; ++degree) {
        for (const bool clamped : {true, false}) {
            const NurbsCurve c = random.curve(degree, clamped, degree == 3);
            const double t0 = c.knots[degree], t1 = c.knots[c.control_points.size()];
            for (const double t : {t0, t1}) {
                const Vec3 end = evaluate_nurbs_curve(c, t);
                const Vec3 inside = evaluate_nurbs_curve(c, t == t0 ? t0 + 0.01 * (t1 - t0) : t1 - 0.01 * (t1 - t0));
                for (const Vec3 q : {end, end + Vec3{1e-9, -2e-9, 1e-9}, end + (end - inside) * 3.0, inside,
                                     Vec3{2.0, -1.0, 0.5}}) {
                    const double own = distance_squared(end, q);
                    for (const double d : {own, own * (1.0 + 1e-12) + 1e-300, own * 0.5, kNaN}) {
                        for (const std::uint64_t count : {1, 10, 64}) {
                            const auto [kept_t, kept_d] = refine_nurbs_curve_parameter(c, q, t, d, t0, t1, count);
                            const auto [plain_t, plain_d] = plain_refinement(c, q, t, d, t0, t1, count);
                            EXPECT_EQ(std::bit_cast<std::uint64_t>(kept_t), std::bit_cast<std::uint64_t>(plain_t))
                                << "degree " << degree << " t " << t << " d " << d << " count " << count;
                            EXPECT_EQ(std::bit_cast<std::uint64_t>(kept_d), std::bit_cast<std::uint64_t>(plain_d));
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace morvalden
