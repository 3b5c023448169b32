// The periodic toolbox: free seam positions, seam pairs and plans, pole lines,
// the whole-domain loop, the below test of two rails and whole-period alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "uv_meshing/period/closing_pole_line.h"
#include "uv_meshing/period/domain_boundary_loop.h"
#include "uv_meshing/period/free_seam_position.h"
#include "uv_meshing/period/period_shifts.h"
#include "uv_meshing/period/polyline_not_below.h"
#include "uv_meshing/period/seam_pair.h"
#include "uv_meshing/period/seam_plan.h"
#include "parameter_space/uv_surface.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// n + 1 points from (u0, v) to (u1, v).
std::vector<Vec2> line_uv(double u0, double u1, double v, int n)
{
    std::vector<Vec2> p;
    // Each point is computed from its index, not by adding steps, so rounding does not build up
    // along the line. For n a power of two the scaling is exact and the last point lands on u1
    // itself, which the tests that compare coordinates with EXPECT_EQ rely on. n must be at least
    // 1, since n = 0 would divide zero by zero.
    for (int i = 0; i <= n; ++i) p.push_back({u0 + (u1 - u0) * i / n, v});
    return p;
}

TEST(FindFreeSeamPosition, Cases)
{
    struct Case {
        const char* name;
        std::vector<PeriodInterval> intervals;
        double period;
        // Empty where the search must refuse to name a position.
        std::optional<double> expected;
    };
    // The expected value is the middle of the widest uncovered stretch, brought back into one
    // period. With {1, 2} and {3, 4} in a period of 10 the gaps are (2, 3) and (4, 11), so the
    // answer is 7.5. For {18, 23} the middle of (13, 18) is 15.5, which reduces to 5.5. With {0,
    // 1} and {5, 6} both gaps are 4 wide, and the one starting at 1 gives 3.0 whatever the listing
    // order.
    const Case cases[] = {
        {"one interval: middle of the rest", {{1, 2}}, 10, 6.5},
        {"covering intervals leave no gap", {{0, 6}, {5, 10}}, 10, std::nullopt},
        // Reduced to (8, 13): it covers up to 13, so the gap is (13, 18).
        {"reduced end passing the period", {{18, 23}}, 10, 5.5},
        {"earliest of equal gaps wins", {{5, 6}, {0, 1}}, 10, 3.0},
        {"wrap-around gap is the widest", {{1, 2}, {3, 4}}, 10, 7.5},
        {"no interval", {}, 10, std::nullopt},
        {"zero period", {{1, 2}}, 0, std::nullopt},
        {"NaN period", {{1, 2}}, kNaN, std::nullopt},
        {"infinite period", {{1, 2}}, std::numeric_limits<double>::infinity(), std::nullopt},
        {"a period too small to count the intervals' periods", {{4.5, 0}, {-1.875, 8.25}, {0, 0}}, 1e-310,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = find_free_seam_position(c.intervals, c.period);
        // Stopping on a mismatch here is what allows both optionals to be dereferenced below once
        // got holds a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-12) << c.name;
        }
    }
}

TEST(FindFreeSeamPosition, ManyIntervalsInAnyOrderGiveTheSameGap)
{
    // 30 overlapping intervals (more than a short list) covering [0, 20.2] and
    // [24.5, 34.7] of a period 40, listed backwards and some a period away:
    // the widest gap is the wrap-around one, (34.7, 40).
    std::vector<PeriodInterval> intervals;
    for (int i = 29; i >= 0; --i) {
        // Neighbours start 1 apart and are 1.2 long, so they overlap by 0.2 within each run. The
        // jump of 4.5 from i = 20 on opens the gap (20.2, 24.5), which at 4.3 is narrower than the
        // 5.3 left at the end.
        const double lo = i < 20 ? i : i + 4.5;
        // Gives -40, 0 or 40 in turn, so the intervals have to be reduced to one period before
        // they can be sorted or merged.
        const double shift = 40.0 * (i % 3 - 1);
        intervals.push_back({lo + shift, lo + 1.2 + shift});
    }
    const std::optional<double> got = find_free_seam_position(intervals, 40.0);
    ASSERT_TRUE(got);
    EXPECT_NEAR(*got, 34.7 + 5.3 / 2.0, 1e-12);
}

TEST(FindSeamPair, TwoCirclesOfACylinderSide)
{
    // Bottom runs +u at v = 0; top runs -u at v = 1 from u = 0, so it is
    // entered halfway along, where it passes the bottom's far end.
    const std::vector<std::vector<Vec2>> loops{line_uv(-kPi, kPi, 0.0, 16), line_uv(0.0, -kTwoPi, 1.0, 16)};
    const std::optional<SeamPair> pair = find_seam_pair(loops);
    ASSERT_TRUE(pair);
    // Entry index 8 of the top loop has u = -pi, and the shift of one period takes it to pi, where
    // the bottom loop ends.
    EXPECT_EQ(*pair, (SeamPair{0, 0, 1, 8, kTwoPi, kTwoPi, false, false}));
    // The entry point lies at the first loop's far end once shifted.
    EXPECT_NEAR(loops[1][8].x + pair->shift, loops[0].back().x, 1e-12);
}

TEST(FindSeamPair, RefusesWhatIsNotExactlyTwoSeparateWindingLoops)
{
    const std::vector<Vec2> bottom = line_uv(-kPi, kPi, 0.0, 16);
    // Both loops wind, in opposite directions, but lie on the same line v = 0, so there is no
    // strip between them to cut.
    const std::vector<std::vector<Vec2>> same_height{bottom, line_uv(kPi, -kPi, 0.0, 16)};
    EXPECT_FALSE(find_seam_pair(same_height));
    const std::vector<std::vector<Vec2>> three{bottom, line_uv(kPi, -kPi, 1.0, 16), line_uv(-kPi, kPi, 2.0, 16)};
    EXPECT_FALSE(find_seam_pair(three));
    // A closed hole does not wind; the one winding loop has no partner.
    const std::vector<std::vector<Vec2>> one{bottom, {{0, 0.2}, {0.1, 0.2}, {0.1, 0.3}, {0, 0.2}}};
    EXPECT_FALSE(find_seam_pair(one));
}

// Here u stays fixed and v runs through the period, so the pair must report direction 1. The empty
// loop has to be skipped without renumbering the others: the partner is still loop 2.
TEST(FindSeamPair, LoopsWindingInVWithAnEmptyLoopBetween)
{
    std::vector<Vec2> inner, outer;
    for (int i = 0; i <= 12; ++i) {
        inner.push_back({0.5, -kPi + kTwoPi * i / 12});
        outer.push_back({2.5, kPi - kTwoPi * i / 12});
    }
    const std::vector<std::vector<Vec2>> loops{inner, {}, outer};
    const std::optional<SeamPair> pair = find_seam_pair(loops);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->direction, 1u);
    EXPECT_EQ(pair->first_loop, 0u);
    EXPECT_EQ(pair->second_loop, 2u);
}

// Applies a plan the way its users must: closing points, seam points, rotation.
void apply_plan(std::vector<std::vector<Vec2>>& loops, const SeamPlan& plan, double period)
{
    // The three kinds of edit depend on this order. A closing point adds the last segment of a
    // loop, a seam point is addressed by segment, and the rotation counts points in the list that
    // already holds the inserted ones.
    for (const SeamClosingPoint& c : plan.closing_points) loops[c.loop].push_back(c.point);
    for (const SeamCutPoint& s : plan.seam_points) {
        std::vector<Vec2>& l = loops[s.loop];
        // The new point goes between the segment's two ends. An insertion moves the later segments
        // of that loop up by one, so this works as written for at most one seam point per loop.
        l.insert(l.begin() + static_cast<long>(s.segment + 1), l[s.segment] + s.t * (l[s.segment + 1] - l[s.segment]));
    }
    if (plan.rotation != 0) {
        std::vector<Vec2>& a = loops[plan.pair.first_loop];
        restart_closed_list(a, plan.rotation);
        // After the restart, the points that used to come first follow the old end and are a
        // period behind it. Starting at pi, the list would run to 2 pi and drop back to pi / 4;
        // lifting the tail by a period lets it end at 3 pi.
        make_coordinate_continuous(a, plan.pair.direction, period);
    }
}

TEST(UnwrapLoopsOnPeriodicFace, TwoExactLoopsNeedNoEdits)
{
    const std::vector<std::vector<Vec2>> loops{line_uv(-kPi, kPi, 0.0, 8), line_uv(kPi, -kPi, 1.0, 8)};
    const std::optional<SeamPlan> plan = unwrap_loops_on_periodic_face(loops, kTwoPi, 0.0);
    ASSERT_TRUE(plan);
    // No closing points, no seam points and no rotation: the plan carries just the pair that a
    // direct search of the same loops finds.
    EXPECT_EQ(*plan, (SeamPlan{{}, {}, *find_seam_pair(loops), 0}));
}

TEST(UnwrapLoopsOnPeriodicFace, ALoopShortOfThePeriodIsClosed)
{
    std::vector<Vec2> short_loop = line_uv(0.0, kTwoPi, 0.0, 16);
    short_loop.pop_back();  // ends one step (pi / 8) short
    const std::vector<std::vector<Vec2>> loops{short_loop, line_uv(kTwoPi, 0.0, 1.0, 16)};
    const std::optional<SeamPlan> plan = unwrap_loops_on_periodic_face(loops, kTwoPi, 0.0);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->closing_points.size(), 1u);
    // The appended point is the loop's first point moved on by one period, not a repeat of its
    // last point.
    EXPECT_EQ(plan->closing_points[0], (SeamClosingPoint{0, {kTwoPi, 0.0}}));
    EXPECT_TRUE(plan->seam_points.empty());
    EXPECT_EQ(plan->rotation, 0u);
    // Without a usable period the pair's own period stands in and nothing is appended.
    const std::optional<SeamPlan> unperiodic = unwrap_loops_on_periodic_face(loops, 0.0, 0.0);
    ASSERT_TRUE(unperiodic);
    EXPECT_TRUE(unperiodic->closing_points.empty());
}

TEST(UnwrapLoopsOnPeriodicFace, TheSeamMovesToTheWidestGapBetweenHoles)
{
    // A hole straddles u = 0 where both rails start: the seam goes to u = pi.
    const std::vector<std::vector<Vec2>> loops{line_uv(0.0, kTwoPi, 0.0, 8), line_uv(kTwoPi, 0.0, 1.0, 8),
                                               {{-0.5, 0.4}, {0.5, 0.4}, {0.5, 0.6}, {-0.5, 0.6}, {-0.5, 0.4}}};
    const std::optional<SeamPlan> plan = unwrap_loops_on_periodic_face(loops, kTwoPi, 0.0);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->closing_points.empty());
    EXPECT_TRUE(plan->seam_points.empty());
    // The hole covers (-0.5, 0.5), so the gap (0.5, 2 pi - 0.5) has its middle at pi. With rail
    // points pi / 4 apart that is index 4 of the first rail, and the second rail has a point there
    // too, so neither needs a cut.
    EXPECT_EQ(plan->rotation, 4u);
    std::vector<std::vector<Vec2>> edited = loops;
    apply_plan(edited, *plan, kTwoPi);
    EXPECT_EQ(edited[0].front().x, kPi);
    EXPECT_EQ(edited[0].back().x, 3.0 * kPi);
    // The pair in a plan describes the loops after the edits, so searching the edited loops again
    // must give the same pair.
    EXPECT_EQ(find_seam_pair(edited), plan->pair);
}

TEST(UnwrapLoopsOnPeriodicFace, BothRailsAreCutWhereNoPointLiesInTheGap)
{
    // Holes cover (0.2, 2.6) and (3.0, 6.1); the seam position 2.8 lies between
    // rail points pi / 2 and pi, and pi lies inside the second hole's extent.
    const std::vector<std::vector<Vec2>> loops{line_uv(0.0, kTwoPi, 0.0, 4), line_uv(kTwoPi, 0.0, 1.0, 4),
                                               {{0.2, 0.4}, {2.6, 0.4}, {2.6, 0.6}, {0.2, 0.4}},
                                               {{3.0, 0.4}, {6.1, 0.4}, {6.1, 0.6}, {3.0, 0.4}}};
    // The gap (2.6, 3.0) is 0.4 wide and only just beats the wrap-around gap from 6.1 to 2 pi +
    // 0.2, which is about 0.383. Small changes to the hole coordinates would move the seam to the
    // other gap.
    const std::optional<SeamPlan> plan = unwrap_loops_on_periodic_face(loops, kTwoPi, 0.0);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->seam_points.size(), 2u);
    EXPECT_EQ(plan->seam_points[0].loop, 0u);
    EXPECT_EQ(plan->seam_points[0].segment, 1u);
    // Measured along the segment from pi / 2 to pi, this is about 0.783.
    EXPECT_NEAR(plan->seam_points[0].t, (2.8 - kPi / 2) / (kPi / 2), 1e-12);
    EXPECT_EQ(plan->seam_points[1].loop, 1u);
    EXPECT_EQ(plan->seam_points[1].segment, 2u);
    // The top rail runs backwards, so its segment 2 goes from pi down to pi / 2 and the same
    // position lies at about 0.217 from its start.
    EXPECT_NEAR(plan->seam_points[1].t, (kPi - 2.8) / (kPi / 2), 1e-12);
    // The cut inserted after point 1 becomes point 2, and the first rail restarts there.
    EXPECT_EQ(plan->rotation, 2u);
    std::vector<std::vector<Vec2>> edited = loops;
    apply_plan(edited, *plan, kTwoPi);
    EXPECT_NEAR(edited[0].front().x, 2.8, 1e-12);
    EXPECT_NEAR(edited[0].back().x, 2.8 + kTwoPi, 1e-12);
    EXPECT_EQ(find_seam_pair(edited), plan->pair);
}

TEST(FindClosingPoleLine, SphereEquatorClosesAtThePoleOnTheFaceSide)
{
    const Surface sphere = test::standard_sphere(1.0);
    const BareSurfaceUv s(sphere);
    const std::vector<Vec2> equator = line_uv(-kPi, kPi, 0.0, 12);
    struct Case {
        const char* name;
        std::vector<Vec2> loop;
        bool reversed;
        double v_pole;
    };
    // Running the loop backwards and reversing the face each swap the side the face lies on, so
    // either one alone leads to the lower pole. The last case has only 4 points and starts off the
    // equator, which also exercises the minimum point count.
    const Case cases[] = {
        {"forwards, not reversed", equator, false, kPi / 2},
        {"forwards, reversed", equator, true, -kPi / 2},
        {"backwards, not reversed", line_uv(kPi, -kPi, 0.0, 12), false, -kPi / 2},
        {"latitude 1, towards the far pole", line_uv(-kPi, kPi, 1.0, 3), true, -kPi / 2},
    };
    for (const Case& c : cases) {
        const auto line = find_closing_pole_line(s, c.loop, c.reversed);
        ASSERT_TRUE(line) << c.name;
        // The line gets as many steps as the loop has points, but at least 8: the equator's 13
        // points give 14 on the line, and the 4 points at latitude 1 give 9.
        const std::size_t m = std::max<std::size_t>(c.loop.size(), 8);
        ASSERT_EQ(line->size(), m + 1) << c.name;
        for (std::size_t k = 0; k <= m; ++k) {
            EXPECT_EQ(line->at(k).y, c.v_pole) << c.name;
            // The pole line runs towards larger u even when the loop runs backwards: from pi it
            // goes on to 3 pi.
            EXPECT_NEAR(line->at(k).x, c.loop.front().x + kTwoPi * k / m, 1e-12) << c.name;
        }
    }
}

TEST(FindClosingPoleLine, AnApexBeyondTheDomainIsFoundBySearch)
{
    // Radius 1 - v / 2: the apex lies at v = 2, outside the domain's [0, 1].
    const Surface cone = test::standard_cone(1.0, -std::atan(0.5));
    const BareSurfaceUv s(cone);
    const auto line = find_closing_pole_line(s, line_uv(-kPi, kPi, 0.0, 10), false);
    ASSERT_TRUE(line);
    // The loop has 11 points, so the line has 11 steps and 12 points.
    EXPECT_EQ(line->size(), 12u);
    // The tolerance is wider than elsewhere because this v comes from a numerical search and not
    // from an end of the domain.
    EXPECT_NEAR(line->front().y, 2.0, 1e-8);
}

TEST(FindClosingPoleLine, Declines)
{
    const Surface sphere = test::standard_sphere(1.0), cylinder = test::standard_cylinder(1.0),
                  plane = test::standard_plane();
    const BareSurfaceUv on_sphere(sphere), on_cylinder(cylinder), on_plane(plane);
    // The loop spans 3.0 in u, just under pi.
    EXPECT_FALSE(find_closing_pole_line(on_sphere, line_uv(0.0, 3.0, 0.0, 6), false)) << "less than half a period";
    EXPECT_FALSE(find_closing_pole_line(on_sphere, {}, false)) << "empty loop";
    EXPECT_FALSE(find_closing_pole_line(on_cylinder, line_uv(-kPi, kPi, 0.5, 8), false)) << "no collapse";
    EXPECT_FALSE(find_closing_pole_line(on_plane, line_uv(0.0, 1.0, 0.5, 8), false)) << "not closed in u";
}

TEST(DomainBoundaryLoop, WholeDomainOfSurfacesClosedInUAndClosedOrCollapsedInV)
{
    const Surface sphere = test::standard_sphere(2.0), torus{Surface::Torus{Frame{}, 3.0, 1.0}},
                  cylinder = test::standard_cylinder(1.0), plane = test::standard_plane();
    for (const Surface* s : {&sphere, &torus}) {
        const BareSurfaceUv uv(*s);
        const auto loop = domain_boundary_loop(uv);
        ASSERT_TRUE(loop);
        // 32 points per side, each side leaving out its end corner, which the next side starts
        // with. The corners therefore fall on indices 0, 32, 64 and 96, and the first point is not
        // repeated at the end.
        ASSERT_EQ(loop->size(), 128u);
        const SurfaceDomain d = uv.domain();
        EXPECT_EQ(loop->at(0), (Vec2{d.u0, d.v0}));
        EXPECT_EQ(loop->at(32), (Vec2{d.u1, d.v0}));
        EXPECT_EQ(loop->at(64), (Vec2{d.u1, d.v1}));
        EXPECT_EQ(loop->at(96), (Vec2{d.u0, d.v1}));
        EXPECT_EQ(loop->at(127).x, d.u0);
        EXPECT_NEAR(loop->at(127).y, d.v0 + (d.v1 - d.v0) / 32.0, 1e-12);
    }
    // The cylinder is closed in u, but its two ends in v are separate circles that neither meet
    // nor shrink to a point.
    EXPECT_FALSE(domain_boundary_loop(BareSurfaceUv(cylinder)));
    EXPECT_FALSE(domain_boundary_loop(BareSurfaceUv(plane)));
}

TEST(PolylineNotBelow, Cases)
{
    struct Case {
        const char* name;
        std::vector<Vec2> a;
        std::vector<Vec2> b;
        bool expected;
    };
    // True means that A does not lie wholly below B. In the crossing case the lines meet at (0.5,
    // 1). In the periodic case B moved by 2 pi starts at (0.2, 1), a point of A, and that contact
    // counts. Under the arch the height ranges overlap, yet B is at 2.7 where A starts at 1, so
    // comparing heights alone would give the wrong answer.
    const Case cases[] = {
        {"B above A, touching at the top", {{0, 0}, {1, 1}}, {{0, 1}, {2, 1.5}}, false},
        {"crossing", {{0, 0}, {1, 2}}, {{0, 1.5}, {1, 0.5}}, true},
        {"touching a copy one period on", {{0.1, 0}, {0.3, 2}}, {{0.2 - kTwoPi, 1.0}, {0.4 - kTwoPi, 1.0}}, true},
        {"nested under an arch of B", {{0.9, 1}, {1, 2}, {1.1, 1}}, {{0, 0}, {1, 3}, {2, 0}}, false},
        {"A above B", {{0, 5}, {2, 5}}, {{0, 0}, {3, 0}}, true},
        {"B of one point", {{0, 0}, {1, 1}}, {{0.5, 0.5}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(polyline_not_below(c.a, c.b, kTwoPi), c.expected) << c.name;
}

TEST(AlignPointsByWholePeriods, Cases)
{
    const std::vector<Vec2> reference{{0.0, 0.0}, {1.0, 0.0}};
    struct Case {
        const char* name;
        std::size_t m;
        double period;
        Vec2 point;
        Vec2 expected;
    };
    // Just the chosen coordinate may move, and by whole periods: in v, 8.5 drops by two periods of
    // 4 to 0.5 while u stays at 9. The point at 2.0 is less than half a period from the reference
    // and stays put, and a negative period leaves the point unchanged.
    const Case cases[] = {
        {"a period above", 0, kTwoPi, {kTwoPi + 0.5, 3.0}, {0.5, 3.0}},
        {"two periods below", 0, kTwoPi, {0.5 - 2 * kTwoPi, 3.0}, {0.5, 3.0}},
        {"already next to it", 0, kTwoPi, {2.0, 3.0}, {2.0, 3.0}},
        {"in v", 1, 4.0, {9.0, 8.5}, {9.0, 0.5}},
        {"unusable period", 0, -kTwoPi, {kTwoPi + 0.5, 3.0}, {kTwoPi + 0.5, 3.0}},
    };
    for (const Case& c : cases) {
        // The alignment edits its list in place, so each case works on its own one-point copy.
        std::vector<Vec2> points{c.point};
        align_points_by_whole_periods(reference, points, c.m, c.period);
        EXPECT_NEAR(points[0].x, c.expected.x, 1e-12) << c.name;
        EXPECT_NEAR(points[0].y, c.expected.y, 1e-12) << c.name;
    }
}

}  // namespace
}  // namespace morvalden
