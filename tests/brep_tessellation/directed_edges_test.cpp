#include "brep_tessellation/directed_edges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/error.h"
#include "core/point_hash.h"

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

// Position counts about the largest that 16-bit slots number, each with
// repeats near and far, signed zeros and NaNs: the numbers are those of a
// plain map of the point keys, with and without hashes worked out beforehand.
TEST(WeldPositionsExactly, NarrowAndWideTablesNumberAsAMapDoes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const std::size_t count : {std::size_t{65534}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537}}) {
        SCOPED_TRACE(count);
        std::mt19937_64 draw(count);
        std::vector<Vec3> positions;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 5 == 4) {
                positions.push_back(positions[draw() % i]);
            } else if (i % 97 == 0) {
                positions.push_back(std::array<Vec3, 3>{Vec3{0.0, 0, 1}, Vec3{-0.0, 0, 1}, Vec3{nan, 0, 1}}[draw() % 3]);
            } else {
                positions.push_back({static_cast<double>(draw() % 300), static_cast<double>(draw() % 300), 0.25});
            }
        }
        // The last position repeats the one before it, a point of its own:
        // the largest index filed must be found again.
        positions[count - 2] = {1000, 1000, 1000};
        positions[count - 1] = positions[count - 2];
        std::map<PointKey, std::uint32_t> first;
        std::vector<std::uint32_t> want;
        for (const Vec3& p : positions) {
            want.push_back(first.emplace(point_key(p), static_cast<std::uint32_t>(first.size())).first->second);
        }
        EXPECT_EQ(weld_positions_exactly(positions), want);
        std::vector<std::uint64_t> hashes;
        for (const Vec3& p : positions) hashes.push_back(PointKeyHash{}(point_key(p)));
        EXPECT_EQ(weld_positions_exactly(positions, hashes), want);
    }
}

TEST(WeldPositionsExactly, HashesWorkedOutBeforehandGiveTheSameNumbers)
{
    // Many repeats among few points, signed zeros and NaNs: the numbers may
    // not depend on the hash, however badly it spreads the keys.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Vec3> pool{{1, 2, 3}, {0.0, 0, 0}, {-0.0, 0, 0}, {nan, 0, 0}, {1, 2, 3.0000000000000004}, {4, 5, 6}};
    std::mt19937_64 draw(7);
    std::vector<Vec3> positions;
    for (int i = 0; i < 3000; ++i) {
        positions.push_back(i % 3 == 0 ? pool[draw() % pool.size()]
                                       : Vec3{static_cast<double>(draw() % 40), static_cast<double>(draw() % 40), 0.5});
    }
    const std::vector<std::uint32_t> want = weld_positions_exactly(positions);
    struct Case {
        const char* name;
        std::uint64_t (*hash)(const Vec3&);
    };
    const std::vector<Case> cases{
        {"one hash for every key", [](const Vec3&) -> std::uint64_t { return 0; }},
        {"only high bits set", [](const Vec3& p) -> std::uint64_t { return PointKeyHash{}(point_key(p)) << 40; }},
        {"the x bits alone", [](const Vec3& p) { return point_key(p).x; }},
        {"a strong hash", [](const Vec3& p) -> std::uint64_t { return PointKeyHash{}(point_key(p)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> hashes;
        for (const Vec3& p : positions) hashes.push_back(c.hash(p));
        EXPECT_EQ(weld_positions_exactly(positions, hashes), want);
    }
    const std::vector<std::uint64_t> short_hashes(positions.size() - 1, 0);
    EXPECT_THROW((void)weld_positions_exactly(positions, short_hashes), InternalError);
}

// Lists of every length about the four lanes, with indices at and about
// the signed limit, and random lists: both builds give the least and
// greatest of a plain loop over the indices read as signed numbers.
TEST(SignedIndexSpan, BothBuildsGiveThePlainLeastAndGreatest)
{
    const auto plain = [](std::span<const std::uint32_t> list) {
        std::pair<std::int32_t, std::int32_t> span{std::numeric_limits<std::int32_t>::max(), -1};
        for (const std::uint32_t index : list) {
            span.first = std::min(span.first, static_cast<std::int32_t>(index));
            span.second = std::max(span.second, static_cast<std::int32_t>(index));
        }
        return span;
    };
    const std::vector<std::uint32_t> odd{0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, 7, 1u << 30, 5};
    std::vector<std::vector<std::uint32_t>> lists{{}};
    for (std::size_t length = 1; length <= 13; ++length) {
        for (std::size_t shift = 0; shift < odd.size(); ++shift) {
            std::vector<std::uint32_t> list(length, 3);
            // An odd value in each lane and in the tail, one list at a time.
            for (std::size_t k = 0; k < length; ++k) {
                if ((k + shift) % odd.size() < 2 || k == shift % length) list[k] = odd[(k + shift) % odd.size()];
            }
            lists.push_back(list);
        }
    }
    std::mt19937_64 draw(31);
    for (int k = 0; k < 200; ++k) {
        std::vector<std::uint32_t> list(draw() % 40);
        for (std::uint32_t& index : list) {
            index = static_cast<std::uint32_t>(draw() % 7 == 0 ? draw() : draw() % 1000);
        }
        lists.push_back(list);
    }
    for (const std::vector<std::uint32_t>& list : lists) {
        SCOPED_TRACE(testing::PrintToString(list));
        EXPECT_EQ(signed_index_span(list), plain(list));
        EXPECT_EQ(signed_index_span(list, KernelBuild::Baseline), plain(list));
    }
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

TEST(GroupSidesBetweenFaces, ChecksEveryIndexAndWeldedNumber)
{
    const std::vector<std::uint32_t> vertex{0, 1, 2};
    const std::vector<std::uint32_t> indices{0, 1, 2};
    const std::vector<std::uint32_t> one{1};
    struct Case {
        const char* name;
        std::vector<std::uint32_t> indices, counts;
        std::uint32_t vertex_count;
    };
    const std::vector<Case> cases{
        {"counts beyond the triangles", indices, {2}, 3},
        {"index beyond the positions", {0, 1, 5}, one, 3},
        // Read as a signed lane this index is negative: it must not pass as small.
        {"index of 2^31", {0, 1, 0x80000000u}, one, 3},
        {"index beyond the positions in a lane of four", {0, 1, 9, 0, 2, 1}, {2}, 3},
        {"welded number beyond the count", indices, one, 2},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(group_sides_between_faces(c.indices, c.counts, vertex, c.vertex_count), InternalError) << c.name;
    }
    // Two faces apart on one edge: one group with a side of each, and nothing
    // for the edges of one face alone.
    const std::vector<std::uint32_t> two_vertex{0, 1, 2, 1, 0, 3};
    const SideGroups groups = group_sides_between_faces(std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5},
                                                        std::vector<std::uint32_t>{1, 1}, two_vertex, 4);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(groups.group(0).begin(), groups.group(0).end()),
              (std::vector<std::uint32_t>{0u << 1, (1u << 1) | 1}));
}

}  // namespace
}  // namespace morvalden
