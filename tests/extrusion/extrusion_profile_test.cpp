#include "extrusion/extrusion_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/expect_geometry.h"
#include "support/extrusion_fixtures.h"

namespace morvalden {
namespace {

TEST(ExtrusionProfile, PolylineBecomesStraightSegments)
{
    const std::vector<Vec2> tri = {{0, 0}, {3, 0}, {0, 3}};
    const CubicProfile p = polyline_to_cubic_profile(tri);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].p1, (Vec3{1, 0, 0}));
    EXPECT_EQ(p[2].p3, (Vec3{0, 0, 0}));
    EXPECT_EQ(p[1].w2, 1.0);
    const std::vector<Vec2> one = {{2, 5}};
    const CubicProfile dot = polyline_to_cubic_profile(one);
    ASSERT_EQ(dot.size(), 1u);
    EXPECT_EQ(dot[0], (CubicSegment{{2, 5, 0}, {2, 5, 0}, {2, 5, 0}, {2, 5, 0}}));
    EXPECT_TRUE(polyline_to_cubic_profile({}).empty());
}

TEST(ExtrusionProfile, PointRuleAtBothEnds)
{
    ExtrusionSolid r;
    r.placement = {{0, 2, 0}, {-2, 0, 0}, {0, 0, 1}, {1, 1, 1}};
    r.vector = {0, 0, 5};
    r.scale_x = 2;
    r.scale_y = 3;
    r.twist = 90;
    EXPECT_EQ(extrusion_point(r, 1, 1, 0), (Vec3{-1, 3, 1}));
    // Far end: (2, 3) turned by 90 degrees is (-3, 2), placed.
    expect_near(extrusion_point(r, 1, 1, 1), Vec3{1, 1, 1} + Vec3{0, 2, 0} * -3 + Vec3{-2, 0, 0} * 2 + Vec3{0, 0, 5}, 1e-14);
}

TEST(ExtrusionProfile, RunsSplitAtCorners)
{
    const std::vector<ProfileRun> square = split_profile_at_corners(fixtures::square_profile());
    ASSERT_EQ(square.size(), 4u);
    const CubicProfile sq = fixtures::square_profile();
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(square[k], (ProfileRun{{sq[(k + 1) % 4]}, false}));

    const std::vector<ProfileRun> circle = split_profile_at_corners(fixtures::circle_profile(2));
    ASSERT_EQ(circle.size(), 1u);
    EXPECT_TRUE(circle[0].closed);
    EXPECT_EQ(circle[0].segments.size(), 4u);

    // Open: a corner after the last segment.
    CubicProfile open = fixtures::circle_profile(2);
    open.pop_back();
    EXPECT_TRUE(profile_is_open(open));
    const std::vector<ProfileRun> arc = split_profile_at_corners(open);
    ASSERT_EQ(arc.size(), 1u);
    EXPECT_FALSE(arc[0].closed);
    EXPECT_EQ(arc[0].segments, open);
    EXPECT_TRUE(split_profile_at_corners({}).empty());
}

TEST(ExtrusionProfile, FlatteningFlagsSharpCorners)
{
    const FlatProfile square = flatten_profile(fixtures::square_profile(), 0.01);
    EXPECT_EQ(square.points, (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(square.corners, (std::vector<bool>{true, true, true, true}));

    const FlatProfile circle = flatten_profile(fixtures::circle_profile(1), 0.001);
    EXPECT_GT(circle.points.size(), 16u);
    EXPECT_EQ(std::count(circle.corners.begin(), circle.corners.end(), true), 0);
    for (const Vec2 p : circle.points) EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 0.002);

    CubicProfile open = fixtures::circle_profile(1);
    open.pop_back();
    const FlatProfile arc = flatten_profile(open, 0.001);
    EXPECT_TRUE(arc.corners.front());
    EXPECT_TRUE(arc.corners.back());
    EXPECT_EQ(std::count(arc.corners.begin(), arc.corners.end(), true), 2);
    expect_near(Vec3{arc.points.back().x, arc.points.back().y, 0}, Vec3{0, -1, 0}, 1e-12);
}

TEST(ExtrusionProfile, FlatteningALoopFarLargerThanTheToleranceStaysSmall)
{
    // A triangle whose one side bulges to 1e44: at the tolerance of a profile
    // a few units wide its segment halved to the depth limit, a million points.
    const CubicProfile wild = {
        straight_cubic_segment({0, 12.75, 0}, {4.375, 6.5, 0}),
        {{4.375, 6.5, 0}, {9.7, 2.8e44, 0}, {7.0, 1.4e44, 0}, {4.375, -7.625, 0}, 1, 1, 1, 1},
        straight_cubic_segment({4.375, -7.625, 0}, {0, 12.75, 0}),
    };
    const FlatProfile flat = flatten_profile(wild, 0.018);
    EXPECT_GE(flat.points.size(), 3u);
    EXPECT_LT(flat.points.size(), 1000u);
    // A loop no larger than ten thousand tolerances keeps its points.
    const CubicProfile circle = fixtures::circle_profile(1);
    const FlatProfile fine = flatten_profile(circle, 2e-4);
    FlatProfile direct;
    for (const CubicSegment& s : circle) {
        const std::vector<Vec3> samples = flatten_cubic_bezier(s, 2e-4);
        for (std::size_t k = 0; k + 1 < samples.size(); ++k) direct.points.push_back({samples[k].x, samples[k].y});
    }
    EXPECT_EQ(fine.points, direct.points);
}

TEST(ExtrusionProfile, StraightSegmentsMerge)
{
    // A square with an extra point in the middle of its bottom side.
    const std::vector<Vec2> five = {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}};
    const CubicProfile merged = merge_straight_segments(polyline_to_cubic_profile(five), 1e-9);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].p0, (Vec3{0, 0, 0}));
    EXPECT_EQ(merged[0].p3, (Vec3{1, 0, 0}));
    // The extra point in the side that closes the loop: merged across the wrap.
    const std::vector<Vec2> wrap = {{0.5, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const CubicProfile across = merge_straight_segments(polyline_to_cubic_profile(wrap), 1e-9);
    ASSERT_EQ(across.size(), 4u);
    EXPECT_EQ(across[0].p0, (Vec3{0, 0, 0}));
    EXPECT_EQ(across[0].p3, (Vec3{1, 0, 0}));
    // Three segments stay three even when the last and the first continue each other.
    const std::vector<Vec2> flat = {{1, 0}, {2, 0}, {0, 0}};
    EXPECT_EQ(merge_straight_segments(polyline_to_cubic_profile(flat), 1e-9).size(), 3u);
    // Turning back along the same line is no merge.
    const CubicSegment there = straight_cubic_segment({0, 0, 0}, {2, 0, 0});
    EXPECT_FALSE(can_merge_straight(there, straight_cubic_segment({2, 0, 0}, {1, 0, 0}), 1e-9));
    EXPECT_TRUE(can_merge_straight(there, straight_cubic_segment({2, 0, 0}, {3, 0, 0}), 1e-9));
    // An arc is not straight; a point-sized segment is not either.
    EXPECT_FALSE(is_straight_segment(fixtures::circle_profile(1)[0], 1e-9));
    EXPECT_FALSE(is_straight_segment(straight_cubic_segment({1, 1, 0}, {1, 1, 0}), 1e-9));
}

TEST(ExtrusionProfile, CubicEvaluationHitsTheEnds)
{
    CubicSegment s{{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}, 0.5, 3, 7, 2};
    EXPECT_EQ(evaluate_cubic_bezier(s, 0), s.p0);
    EXPECT_EQ(evaluate_cubic_bezier(s, 1), s.p3);
}

}  // namespace
}  // namespace morvalden
