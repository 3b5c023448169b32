#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "uv_meshing/delaunay/normal_winding.h"

namespace morvalden {
namespace {

TEST(OrientTrianglesByNormals, TwoAtATimeAsOneAtATime)
{
    // Points in general position, repeated, in a line, huge (their products
    // overflow to NaN) and NaN; normals of every sign, zero and NaN. Lists of
    // every length up to a few, so that either lane and the odd last triangle
    // meet every case.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Vec3> positions{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {1e300, 1e300, 0}, {nan, 0, 0}};
    std::vector<Vec3> normals{{0, 0, 1}, {0, 0, -1}, {0, 0, 0}, {nan, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    // Normals 6, 7, 8 whose sum changes sign with the order it is taken in.
    positions.insert(positions.end(), {{0.3, 0.1, 0.2}, {-0.5, 0.4, 0.9}, {0.2, -0.7, 0.1}});
    normals.insert(normals.end(), {{1e16, 0, 0}, {-1e16, 0, 0}, {-1, 0, 0}});
    while (positions.size() < 40) {
        positions.push_back({unit(rng), unit(rng), 0.1 * unit(rng)});
        normals.push_back({0.2 * unit(rng), 0.2 * unit(rng), unit(rng)});
    }
    std::size_t along = 0, against = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<IndexTriangle> triangles(round % 9);
        for (IndexTriangle& t : triangles) {
            for (std::uint64_t& c : t) c = rng() % positions.size();
        }
        if (!triangles.empty() && round % 3 == 0) triangles[rng() % triangles.size()] = {6, 7, 8};
        std::vector<std::uint32_t> got(3 * triangles.size());
        orient_triangles_by_normals(triangles, positions, normals, got.data());
        for (std::size_t k = 0; k < triangles.size(); ++k) {
            const auto [a, b, c] = triangles[k];
            const Vec3 area = cross(positions[b] - positions[a], positions[c] - positions[a]);
            const bool kept = dot(area, normals[a] + normals[b] + normals[c]) >= 0.0;
            const std::vector<std::uint32_t> expected{static_cast<std::uint32_t>(a),
                                                      static_cast<std::uint32_t>(kept ? b : c),
                                                      static_cast<std::uint32_t>(kept ? c : b)};
            ASSERT_EQ(std::vector<std::uint32_t>(got.begin() + 3 * k, got.begin() + 3 * k + 3), expected)
                << round << " " << k;
            ++(kept ? along : against);
        }
    }
    EXPECT_GT(along, 100u);
    EXPECT_GT(against, 100u);
}

}  // namespace
}  // namespace morvalden
