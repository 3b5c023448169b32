#include <gtest/gtest.h>

#include <vector>

#include "brep_tessellation/face/refused_insertions.h"

namespace morvalden {
namespace {

PointKey key(double x) { return point_key(Vec3{x, 0.0, 0.0}); }

SegmentKey segment(double x) { return segment_key(Vec3{x, 1.0, 0.0}, Vec3{x, 2.0, 0.0}); }

// Refusals come from several loops, a segment's in more than one run and not
// always in point key order; every filed pair is found, and no pair that
// mixes one segment's point with another segment.
TEST(RefusedInsertions, FindsEveryPairFiledInAnyRunAndNoOther)
{
    RefusedInsertions refused;
    EXPECT_TRUE(refused.empty());
    EXPECT_FALSE(refused.contains({segment(0.0), key(1.0)}));

    const std::vector<RefusedInsertion> first_loop = {
        {segment(0.0), key(1.0)}, {segment(0.0), key(3.0)}, {segment(0.0), key(5.0)},
        {segment(7.0), key(9.0)}, {segment(7.0), key(2.0)},  // out of order
    };
    const std::vector<RefusedInsertion> second_loop = {
        {segment(0.0), key(4.0)}, {segment(8.0), key(1.0)}, {segment(0.0), key(2.0)},
    };
    refused.insert(first_loop);
    refused.insert(second_loop);
    EXPECT_FALSE(refused.empty());

    for (const RefusedInsertion& r : first_loop) EXPECT_TRUE(refused.contains(r));
    for (const RefusedInsertion& r : second_loop) EXPECT_TRUE(refused.contains(r));

    const std::uint32_t zero = refused.segment_number(segment(0.0));
    ASSERT_NE(zero, RefusedInsertions::kNoSegment);
    for (const double x : {1.0, 2.0, 3.0, 4.0, 5.0}) EXPECT_TRUE(refused.contains(zero, key(x)));
    for (const double x : {0.0, 6.0, 9.0}) EXPECT_FALSE(refused.contains(zero, key(x)));

    EXPECT_FALSE(refused.contains({segment(7.0), key(1.0)}));
    EXPECT_FALSE(refused.contains({segment(8.0), key(2.0)}));
    EXPECT_EQ(refused.segment_number(segment(5.0)), RefusedInsertions::kNoSegment);
    EXPECT_FALSE(refused.contains(RefusedInsertions::kNoSegment, key(1.0)));
}

// A loop that runs round one cycle again and again refuses points for the
// same few segments on every return: all of them are found afterwards.
TEST(RefusedInsertions, ReturnsToTheSameSegmentsAreAllFound)
{
    std::vector<RefusedInsertion> cycle;
    for (int k = 0; k < 2000; ++k)
        for (const double x : {0.0, 7.0, 8.0}) cycle.push_back({segment(x), key(x + 100.0 + k)});
    RefusedInsertions refused;
    refused.insert(cycle);
    for (const RefusedInsertion& r : cycle) EXPECT_TRUE(refused.contains(r));
    EXPECT_FALSE(refused.contains({segment(0.0), key(107.0 + 3000)}));
    EXPECT_FALSE(refused.contains({segment(7.0), key(100.0)}));
}

}  // namespace
}  // namespace morvalden
