/*
 * Pins down three geometric helpers with small literal inputs: whether a point lies within a given
 * distance of a ring's edges, the largest parameter at which a segment crosses an outer ring or
 * its holes, and how far a 3D point is from a segment. No surface is involved, and the tests share
 * just one constant square.
 */
#include "parameter_space/loop_distance.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace morvalden {
namespace {

// The first point is not repeated at the end. The edge from (0, 1) back to (0, 0) is implied, and
// the case at (-0.1, 0.5) is near that edge alone.
const UvRing kSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(PointNearLoopRing, Cases)
{
    struct Case {
        const char* what;
        UvRing ring;
        Vec2 p;
        double d;
        bool expected;
    };
    // The limit is inclusive. Past the end of the two-point ring, (1.3, 0.4) is 0.3 and 0.4 off
    // (1, 0), so 0.5 away and outside 0.49.
    const Case cases[] = {
        {"a ring of one point is never near", {{0.5, 0.5}}, {0.5, 0.5}, 1.0, false},
        {"an empty ring is never near", {}, {0, 0}, 1.0, false},
        {"two points: the edge counts", {{0, 0}, {1, 0}}, {0.5, 0.1}, 0.1, true},
        {"two points: a point beyond the ends is measured to them", {{0, 0}, {1, 0}}, {1.3, 0.4}, 0.49, false},
        {"exactly at distance d counts", kSquare, {0.5, -0.25}, 0.25, true},
        {"just beyond d does not", kSquare, {0.5, -0.25}, 0.2499999, false},
        {"the closing edge counts", kSquare, {-0.1, 0.5}, 0.1, true},
        {"inside but far from every edge", kSquare, {0.5, 0.5}, 0.4, false},
        {"a zero-length edge measures from its start", {{2, 2}, {2, 2}, {3, 2}}, {2, 2.5}, 0.5, true},
        {"NaN distance is not near", kSquare, {0.5, 0.5}, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(point_near_loop_ring(c.ring, c.p.x, c.p.y, c.d), c.expected) << c.what;
    }
}

TEST(LastLoopCrossingOnSegment, TakesTheLargestParameterOverOuterAndHoles)
{
    const UvRing outer{{0.2, -1}, {0.2, 1}, {-5, 1}, {-5, -1}};  // crossed at t = 0.2
    // Crossed at 0.7 and again at 0.6, so the answer must be the largest over the hole's own edges
    // as well as over the rings.
    const std::vector<UvRing> holes{{{0.7, -0.5}, {0.7, 0.5}, {0.6, 0.5}, {0.6, -0.5}}};
    const auto t = last_loop_crossing_on_segment(outer, holes, {0, 0}, {1, 0});
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(*t, 0.7);
    EXPECT_DOUBLE_EQ(*last_loop_crossing_on_segment(outer, {}, {0, 0}, {1, 0}), 0.2);
}

TEST(LastLoopCrossingOnSegment, EndsAreInclusiveWithSlackAndClamped)
{
    struct Case {
        const char* what;
        double edge_u;  // a vertical edge at u crossing the segment (0, 0) -> (1, 0)
        std::optional<double> expected;
    };
    // An overshoot of 5e-10 is within the slack and one of 1e-5 is not. The comparison below is
    // exact, so a crossing within the slack has to come back as the end itself.
    const Case cases[] = {
        {"just past the end is reported at the end", 1.0000000005, 1.0},
        {"just before the start is reported at the start", -0.0000000005, 0.0},
        {"beyond the slack is no crossing", 1.00001, std::nullopt},
        {"inside", 0.25, 0.25},
    };
    for (const Case& c : cases) {
        const UvRing ring{{c.edge_u, -1}, {c.edge_u, 1}};
        EXPECT_EQ(last_loop_crossing_on_segment(ring, {}, {0, 0}, {1, 0}), c.expected) << c.what;
    }
    // An edge running along the segment is no crossing; nor are rings of fewer than two points.
    EXPECT_FALSE(last_loop_crossing_on_segment(UvRing{{-1, 0}, {2, 0}}, {}, {0, 0}, {1, 0}));
    EXPECT_FALSE(last_loop_crossing_on_segment(UvRing{{0.5, 0}}, {}, {0, 0}, {1, 0}));
}

TEST(PointSegmentDistance, ClampsToTheSegment)
{
    EXPECT_DOUBLE_EQ(point_segment_distance({3, 4, 0}, {0, 0, 0}, {0, 0, 0}), 5.0);
    // The foot of the perpendicular would be at parameter 2. Clamped to 1, it leaves the offset
    // (1, 1) from the end point.
    EXPECT_DOUBLE_EQ(point_segment_distance({2, 1, 0}, {0, 0, 0}, {1, 0, 0}), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(point_segment_distance({0.5, 2, 0}, {0, 0, 0}, {1, 0, 0}), 2.0);
    EXPECT_DOUBLE_EQ(point_segment_distance({-1, 0, 0}, {0, 0, 0}, {1, 0, 0}), 1.0);
}

}  // namespace
}  // namespace morvalden
