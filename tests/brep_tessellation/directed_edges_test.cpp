#include "brep_tessellation/directed_edges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/error.h"

namespace morvalden {
namespace {

TEST(WeldPositionsExactly, NumbersBitIdenticalPointsAlikeAndNothingElse)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Vec3> positions{{1, 2, 3}, {0.0, 0, 0}, {1, 2, 3}, {-0.0, 0, 0}, {nan, 0, 0}, {nan, 0, 0},
                                      {1, 2, 3.0000000000000004}};
    EXPECT_EQ(weld_positions_exactly(positions), (std::vector<std::uint32_t>{0, 1, 0, 2, 3, 3, 4}));
    EXPECT_TRUE(weld_positions_exactly({}).empty());
}

TEST(BucketDirectedEdges, FindsEachEdgeAndItsReverseAcrossFaces)
{
    // Face 0 runs 1 -> 2 and face 1 runs back along it through vertices of
    // its own; face 1's second triangle is degenerate: its zero-length edge is
    // left out, its other two run 2 -> 1 and 1 -> 2.
    const std::vector<std::uint32_t> indices{0, 1, 2, 3, 4, 5, 3, 4, 4};
    const std::vector<std::uint32_t> counts{1, 2};
    const std::vector<std::uint32_t> vertex{0, 1, 2, 2, 1, 3};
    const DirectedEdgeBuckets edges = bucket_directed_edges(indices, counts, vertex, 4);
    EXPECT_EQ(edges.entries.size(), 3u + 3u + 2u);
    const auto faces_of = [&](std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint32_t> faces;
        for (std::uint64_t e : edges.edge(from, to)) faces.push_back(DirectedEdgeBuckets::face_of(e));
        return faces;
    };
    EXPECT_EQ(faces_of(1, 2), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(faces_of(2, 1), (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(faces_of(3, 2), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(faces_of(0, 3).empty());
    EXPECT_TRUE(faces_of(2, 2).empty());

    const std::vector<std::uint32_t> beyond{0, 1, 6};
    EXPECT_THROW(bucket_directed_edges(beyond, std::vector<std::uint32_t>{1}, vertex, 4), InternalError);
    EXPECT_THROW(bucket_directed_edges(indices, std::vector<std::uint32_t>{1}, vertex, 4), InternalError);
}

}  // namespace
}  // namespace morvalden
