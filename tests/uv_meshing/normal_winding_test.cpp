/*
 * Feeds short lists of random triangles to the batch orientation call, then decides each triangle
 * again on its own from its area vector and summed corner normals, and requires identical indices.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/winding_cases.h"
#include "uv_meshing/delaunay/normal_winding.h"

namespace morvalden {
namespace {

TEST(OrientTrianglesByNormals, TwoAtATimeAsOneAtATime)
{
    // Lists of every length up to a few, so that either lane and the odd last
    // triangle meet every case of the hard points.
    std::mt19937 rng(5);
    const WindingPoints w = hard_winding_points(rng);
    const std::vector<Vec3>& positions = w.positions;
    const std::vector<Vec3>& normals = w.normals;
    std::size_t along = 0, against = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<IndexTriangle> triangles(round % 9);
        for (IndexTriangle& t : triangles) {
            // Corners may repeat, as in {4, 4, 2}: an edge is then zero.
            for (std::uint64_t& c : t) c = rng() % positions.size();
        }
        // Multiples of 3 give lengths 0, 3 or 6, and the empty check avoids a modulo by zero.
        if (!triangles.empty() && round % 3 == 0) triangles[rng() % triangles.size()] = {6, 7, 8};
        std::vector<std::uint32_t> got(3 * triangles.size());
        orient_triangles_by_normals(triangles, positions, normals, got.data());
        for (std::size_t k = 0; k < triangles.size(); ++k) {
            const auto [a, b, c] = triangles[k];
            const Vec3 area = cross(positions[b] - positions[a], positions[c] - positions[a]);
            // A zero dot keeps the order; a NaN one fails the comparison and swaps b and c.
            const bool kept = dot(area, normals[a] + normals[b] + normals[c]) >= 0.0;
            const std::vector<std::uint32_t> expected{static_cast<std::uint32_t>(a),
                                                      static_cast<std::uint32_t>(kept ? b : c),
                                                      static_cast<std::uint32_t>(kept ? c : b)};
            ASSERT_EQ(std::vector<std::uint32_t>(got.begin() + 3 * k, got.begin() + 3 * k + 3), expected)
                << round << " " << k;
            ++(kept ? along : against);
        }
    }
    // Of the 1590 triangles, both outcomes must be common, or one branch would go almost untested.
    EXPECT_GT(along, 100u);
    EXPECT_GT(against, 100u);
}

}  // namespace
}  // namespace morvalden
