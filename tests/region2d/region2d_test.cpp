/*
 * Checks the 2D region helpers: building circles and rectangles, offsetting a single ring with
 * each kind of corner join, and offsetting a whole region with holes. Ring tests mostly start from
 * one square and compare vertices in order, while region tests compare signed areas, whose sign
 * also shows that orientation is kept. A ring that collapses gives no value; a region whose outer
 * ring collapses comes back empty.
 */
#include "region2d/region2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/segment_count.h"

namespace morvalden {
namespace {

// Counter-clockwise with side 10, so a positive offset moves its edges outwards.
const std::vector<Vec2> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// Vertices are matched by index, so the starting vertex and direction count too. A failed ASSERT
// leaves only this helper, before the loop could index a missing or shorter ring; the calling test
// goes on.
void expect_ring(const std::optional<std::vector<Vec2>>& actual, const std::vector<Vec2>& expected, double tol = 1e-12)
{
    ASSERT_TRUE(actual);
    ASSERT_EQ(actual->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR((*actual)[i].x, expected[i].x, tol) << i;
        EXPECT_NEAR((*actual)[i].y, expected[i].y, tol) << i;
    }
}

TEST(Region2d, Shapes)
{
    for (const std::uint64_t count : {0u, 1u, 2u, 3u}) EXPECT_EQ(circle_polygon(count, 1).outer.size(), 3u);
    const Region2d four = circle_polygon(4, 1);
    const std::vector<Vec2> expected = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    expect_ring(four.outer, expected, 1e-15);
    EXPECT_EQ(four.outer[0], (Vec2{1, 0}));
    EXPECT_EQ(circle_polygon(std::numeric_limits<std::uint64_t>::max(), 1).outer.size(), kMaxCircleSegments);
    EXPECT_EQ(square_region(2, 3), (Region2d{{{0, 0}, {2, 0}, {2, 3}, {0, 3}}, {}}));
    EXPECT_GT(ring_signed_area(square_region(2, 3).outer), 0.0);

    Region2d r = square_region(3, 4);
    // The hole decides the radius: its vertex at distance 6 beats the outer corner (3, 4) at
    // distance 5, and the NaN vertex is passed over.
    r.holes.push_back({{-6, 0}, {std::nan(""), 1}, {0, 1}});
    EXPECT_EQ(region_max_radius(r), 6.0);
    EXPECT_EQ(region_max_radius({}), 0.0);
}

TEST(OffsetRing, JoinsOfASquare)
{
    // A right-angled corner has a miter ratio of about 1.41, so limit 2 keeps it sharp and limit 1
    // cuts it. Four segments per circle leave one per quarter turn, which is the same cut.
    const std::vector<Vec2> cut = {{-1, 0}, {0, -1}, {10, -1}, {11, 0}, {11, 10}, {10, 11}, {0, 11}, {-1, 10}};
    expect_ring(offset_ring(1, OffsetJoin::miter(2), kSquare), {{-1, -1}, {11, -1}, {11, 11}, {-1, 11}});
    expect_ring(offset_ring(1, OffsetJoin::miter(1), kSquare), cut);
    expect_ring(offset_ring(1, OffsetJoin::bevel(), kSquare), cut);
    expect_ring(offset_ring(1, OffsetJoin::round(4), kSquare), cut);
    const std::optional<std::vector<Vec2>> round8 = offset_ring(1, OffsetJoin::round(8), kSquare);
    ASSERT_TRUE(round8);
    // Eight segments per circle give two per corner, so three points at each of four corners;
    // index 1 is the middle of the first arc.
    ASSERT_EQ(round8->size(), 12u);
    EXPECT_NEAR((*round8)[1].x, -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR((*round8)[1].y, -std::sqrt(0.5), 1e-15);
    // Shrunk by more than half its side, the square collapses.
    EXPECT_FALSE(offset_ring(-6, OffsetJoin::miter(2), kSquare));
    EXPECT_TRUE(offset_ring(-4, OffsetJoin::miter(2), kSquare));
}

TEST(OffsetRing, RingsAreCleanedFirst)
{
    const std::vector<Vec2> noisy = {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 0}};
    EXPECT_EQ(offset_ring(1, OffsetJoin::miter(2), noisy), offset_ring(1, OffsetJoin::miter(2), kSquare));
    // This ring runs out and back along one segment, so it encloses nothing.
    EXPECT_FALSE(offset_ring(1, OffsetJoin::bevel(), std::vector<Vec2>{{0, 0}, {1, 0}, {1, 0}, {0, 0}}));
    EXPECT_FALSE(offset_ring(1, OffsetJoin::bevel(), std::vector<Vec2>{}));
    // A round join's count from a file is capped like a circle's.
    const std::optional<std::vector<Vec2>> huge =
        offset_ring(1, OffsetJoin::round(std::numeric_limits<std::uint64_t>::max()), kSquare);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge, offset_ring(1, OffsetJoin::round(kMaxCircleSegments), kSquare));
    // Each corner adds one point beyond its segments, as 8 segments gave 12 points above.
    EXPECT_GT(huge->size(), kMaxCircleSegments);
}

TEST(OffsetRegion, GrowsWhateverTheOrientation)
{
    Region2d ccw{kSquare, {{{3, 3}, {3, 7}, {7, 7}, {7, 3}}}};
    // The outer ring grows to 12 by 12, while the 4 by 4 hole shrinks to 2 by 2.
    const Region2d grown = offset_region(ccw, OffsetJoin::miter(2), 1);
    EXPECT_NEAR(ring_signed_area(grown.outer), 144.0, 1e-9);
    ASSERT_EQ(grown.holes.size(), 1u);
    EXPECT_NEAR(ring_signed_area(grown.holes[0]), -4.0, 1e-9);  // the clockwise hole shrinks
    Region2d cw{{kSquare.rbegin(), kSquare.rend()}, {}};
    EXPECT_NEAR(ring_signed_area(offset_region(cw, OffsetJoin::miter(2), 1).outer), -144.0, 1e-9);

    EXPECT_EQ(offset_region(ccw, OffsetJoin::bevel(), 0.0), ccw);
    // Once the outer ring is gone, the hole is dropped with it.
    EXPECT_EQ(offset_region(ccw, OffsetJoin::bevel(), -6.0), Region2d{});
    EXPECT_EQ(offset_region({{{0, 0}, {1, 1}, {2, 2}}, {}}, OffsetJoin::bevel(), 1.0), Region2d{});
    EXPECT_EQ(offset_region(ccw, OffsetJoin::bevel(), std::nan("")), Region2d{});
}

TEST(OffsetJoin, TwoWordForm)
{
    EXPECT_EQ(OffsetJoin::from_words(0, 16), OffsetJoin::round(16));
    // For a miter the second word holds the bit pattern of the double limit, not a number to
    // convert; for a round join it is the plain segment count.
    EXPECT_EQ(OffsetJoin::from_words(1, std::bit_cast<std::uint64_t>(2.5)), OffsetJoin::miter(2.5));
    EXPECT_EQ(OffsetJoin::from_words(7, 99), OffsetJoin::bevel());
}

}  // namespace
}  // namespace morvalden
