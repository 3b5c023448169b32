#include "brep_tessellation/directed_edges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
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

TEST(BucketDirectedEdgesBetween, KeepsExactlyTheEdgesTwoFacesCanShare)
{
    // Random meshes of a few faces drawing corners from overlapping vertex
    // ranges, several mesh vertices welded to one, degenerate triangles among
    // them. Against the vertices two faces meet at, known from the drawing:
    // the kept buckets answer every edge between two such vertices as the full
    // buckets do and hold nothing else; and every edge left out has one face alone on both
    // its runs, so it could pair no two faces.
    std::mt19937_64 random(1216);
    const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
    for (int round = 0; round < 300; ++round) {
        const std::uint32_t welded_count = 4 + below(40);
        std::vector<std::uint32_t> vertex(welded_count + below(20));
        for (std::size_t i = 0; i < vertex.size(); ++i) vertex[i] = i < welded_count ? i : below(welded_count);
        const std::uint32_t faces = 1 + below(6);
        std::vector<std::uint32_t> counts(faces), indices;
        std::vector<std::set<std::uint32_t>> faces_at(welded_count);
        for (std::uint32_t face = 0; face < faces; ++face) {
            // Face k draws from a window of the mesh vertices that overlaps its neighbours'.
            const std::uint32_t start = below(static_cast<std::uint32_t>(vertex.size()));
            const std::uint32_t width = 3 + below(12);
            counts[face] = below(25);
            for (std::uint32_t t = 0; t < 3 * counts[face]; ++t) {
                const std::uint32_t index = (start + below(width)) % static_cast<std::uint32_t>(vertex.size());
                indices.push_back(index);
                faces_at[vertex[index]].insert(face);
            }
        }
        std::vector<bool> several(welded_count);
        for (std::uint32_t v = 0; v < welded_count; ++v) several[v] = faces_at[v].size() > 1;

        const DirectedEdgeBuckets all = bucket_directed_edges(indices, counts, vertex, welded_count);
        const DirectedEdgeBuckets kept = bucket_directed_edges_between_faces(indices, counts, vertex, welded_count);
        std::size_t kept_entries = 0;
        for (std::uint32_t a = 0; a < welded_count; ++a) {
            for (std::uint32_t b = 0; b < welded_count; ++b) {
                const std::span<const std::uint64_t> full = all.edge(a, b);
                const std::span<const std::uint64_t> part = kept.edge(a, b);
                if (several[a] && several[b]) {
                    EXPECT_TRUE(std::equal(full.begin(), full.end(), part.begin(), part.end())) << a << " " << b;
                    kept_entries += part.size();
                    continue;
                }
                EXPECT_TRUE(part.empty()) << a << " " << b;
                std::set<std::uint32_t> both_ways;
                for (const std::uint64_t e : full) both_ways.insert(DirectedEdgeBuckets::face_of(e));
                for (const std::uint64_t e : all.edge(b, a)) both_ways.insert(DirectedEdgeBuckets::face_of(e));
                EXPECT_LE(both_ways.size(), 1u) << a << " " << b;
            }
        }
        EXPECT_EQ(kept.entries.size(), kept_entries);
    }
    const std::vector<std::uint32_t> vertex{0, 1, 2};
    const std::vector<std::uint32_t> indices{0, 1, 2};
    const std::vector<std::uint32_t> one{1};
    EXPECT_THROW(bucket_directed_edges_between_faces(indices, std::vector<std::uint32_t>{2}, vertex, 3), InternalError);
    EXPECT_THROW(bucket_directed_edges_between_faces(std::vector<std::uint32_t>{0, 1, 5}, one, vertex, 3), InternalError);
    EXPECT_THROW(bucket_directed_edges_between_faces(indices, one, vertex, 2), InternalError);
}

}  // namespace
}  // namespace morvalden
