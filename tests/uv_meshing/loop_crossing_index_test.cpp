#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "uv_meshing/delaunay/loop_crossing_index.h"
#include "parameter_space/near_planarity.h"

namespace morvalden {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Coordinates on a coarse lattice, so that rows often pass exactly through
// loop points and edges are often flat, with now and then a NaN, an infinity,
// a huge number or a long edge.
double coordinate(std::mt19937_64& rng)
{
    const std::uint64_t r = rng() % 300;
    if (r == 0) return kNaN;
    if (r == 1) return kInf;
    if (r == 2) return -kInf;
    if (r == 3) return -0.0;
    if (r == 4) return 1.5e300;
    if (r == 5) return -std::numeric_limits<double>::max();
    if (r < 12) return static_cast<double>(static_cast<int>(rng() % 17) - 8) * 1e3;
    if (r < 16) return static_cast<double>(static_cast<int>(rng() % 17) - 8) * 1e-310;
    return static_cast<double>(static_cast<int>(rng() % 17) - 8) * 0.25;
}

std::vector<Vec2> random_loop(std::mt19937_64& rng)
{
    std::vector<Vec2> loop(rng() % (rng() % 8 == 0 ? 400 : 9));
    for (Vec2& p : loop) p = {coordinate(rng), coordinate(rng)};
    return loop;
}

// The edges a row meets are exactly those point_in_polygon tests (their
// crossings right of x give its answer), and a NaN or out-of-range row
// meets none.
TEST(LoopCrossingIndex, RowsMeetTheEdgesPointInPolygonCounts)
{
    std::mt19937_64 rng(20261215);
    std::size_t inside = 0, queries = 0;
    for (int round = 0; round < 600; ++round) {
        const std::vector<Vec2> loop = random_loop(rng);
        const LoopCrossingIndex index(loop);
        for (int q = 0; q < 60; ++q) {
            const double x = q % 7 == 0 ? coordinate(rng) : coordinate(rng) + 0.125 * static_cast<double>(rng() % 3);
            const double y = q % 5 == 0 ? coordinate(rng) + 0.1 : coordinate(rng);
            bool parity = false;
            std::size_t met = 0;
            index.for_each_spanning(y, [&](const LoopCrossingIndex::Edge& e) {
                ++met;
                parity = parity != (LoopCrossingIndex::crossing(e, y) > x);
            });
            std::size_t spanning = 0;
            for (std::size_t j = 0; j < loop.size(); ++j) {
                const Vec2 cur = loop[j], prev = loop[j == 0 ? loop.size() - 1 : j - 1];
                if (!std::isnan(cur.y) && !std::isnan(prev.y) && (cur.y > y) != (prev.y > y)) ++spanning;
            }
            const bool expected = point_in_polygon(loop, x, y);
            ASSERT_EQ(parity, expected) << round << " " << x << " " << y;
            ASSERT_EQ(met, spanning) << round << " " << y;
            inside += expected ? 1 : 0;
            ++queries;
        }
    }
    // The cases reach both answers.
    EXPECT_GT(inside, queries / 50);
    EXPECT_LT(inside, queries);
}

TEST(LoopCrossingIndex, EmptyLoopMeetsNothing)
{
    std::size_t met = 0;
    LoopCrossingIndex(std::span<const Vec2>{}).for_each_spanning(0.0, [&](const LoopCrossingIndex::Edge&) { ++met; });
    const std::vector<Vec2> triangle{{0, 0}, {1, 0}, {1, 1}};
    LoopCrossingIndex(triangle).for_each_spanning(kNaN, [&](const LoopCrossingIndex::Edge&) { ++met; });
    LoopCrossingIndex(triangle).for_each_spanning(1.0, [&](const LoopCrossingIndex::Edge&) { ++met; });
    EXPECT_EQ(met, 0u);
}

}  // namespace
}  // namespace morvalden
