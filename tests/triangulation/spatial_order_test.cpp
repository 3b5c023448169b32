#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "triangulation/cdt/spatial_order.h"

namespace morvalden {
namespace {

// The curve visits every cell once, and consecutive cells share a side.
TEST(SpatialOrder, HilbertIndexWalksTheGridThroughNeighbours)
{
    for (int levels = 1; levels <= 6; ++levels) {
        const std::uint32_t side = 1u << levels;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> cell(side * side, {side, side});
        for (std::uint32_t x = 0; x < side; ++x)
            for (std::uint32_t y = 0; y < side; ++y) {
                const std::uint32_t d = hilbert_index(x, y, levels);
                ASSERT_LT(d, cell.size());
                ASSERT_EQ(cell[d].first, side) << "index used twice";
                cell[d] = {x, y};
            }
        EXPECT_EQ(cell.front(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
        for (std::size_t d = 1; d < cell.size(); ++d) {
            const int dx = std::abs(static_cast<int>(cell[d].first) - static_cast<int>(cell[d - 1].first));
            const int dy = std::abs(static_cast<int>(cell[d].second) - static_cast<int>(cell[d - 1].second));
            ASSERT_EQ(dx + dy, 1) << "levels " << levels << " step " << d;
        }
    }
}

// One level at a time by the curve's rule: within a quadrant entered with
// y's bit clear the rest is transposed, in the last of those also mirrored.
std::uint32_t hilbert_index_by_levels(std::uint32_t x, std::uint32_t y, int levels)
{
    std::uint32_t d = 0;
    unsigned swap = 0, mirror = 0;
    for (int level = levels - 1; level >= 0; --level) {
        unsigned bx = ((x >> level) & 1) ^ mirror, by = ((y >> level) & 1) ^ mirror;
        if (swap) std::swap(bx, by);
        d = (d << 2) | ((3 * bx) ^ by);
        if (by == 0) {
            if (bx == 1) mirror ^= 1;
            swap ^= 1;
        }
    }
    return d;
}

// The table steps of several levels at once give the index of the plain rule
// at every depth, whatever the levels left over above the steps.
TEST(SpatialOrder, HilbertIndexMatchesOneLevelAtATime)
{
    std::mt19937 rng(5);
    for (int levels = 1; levels <= 16; ++levels) {
        std::uniform_int_distribution<std::uint32_t> cell(0, (1u << levels) - 1);
        for (int k = 0; k < 2000; ++k) {
            const std::uint32_t x = cell(rng), y = cell(rng);
            ASSERT_EQ(hilbert_index(x, y, levels), hilbert_index_by_levels(x, y, levels))
                << "levels " << levels << " cell " << x << ", " << y;
        }
    }
}

TEST(SpatialOrder, OrderIsAPermutationAndDeterministic)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coord(-1e6, 1e6);
    for (const std::size_t n : {0u, 1u, 2u, 17u, 5000u}) {
        std::vector<Vec2> points(n);
        for (Vec2& p : points) p = {coord(rng), n == 17 ? 4.0 : coord(rng)};  // 17: all on one line
        const std::vector<std::uint32_t> order = brio_hilbert_order(points);
        std::vector<std::uint32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::uint32_t> identity(n);
        std::iota(identity.begin(), identity.end(), 0u);
        EXPECT_EQ(sorted, identity);
        EXPECT_EQ(brio_hilbert_order(points), order);
    }
}

// The keys come back in ascending order whatever bytes the points share: the
// byte sort must agree with a plain sort of the whole keys, past the size
// where it takes over from the comparison sort and with bytes it skips.
TEST(SpatialOrder, KeysAreSortedAndNameEveryPoint)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(0.0, 1.0);
    for (const std::size_t n : {100u, 129u, 3000u, 70000u}) {
        for (const bool band : {false, true}) {  // band: every y equal, x spread
            std::vector<Vec2> points(n);
            for (Vec2& p : points) p = {coord(rng), band ? 0.5 : coord(rng)};
            const std::vector<std::uint64_t> keys = brio_hilbert_keys(points);
            ASSERT_EQ(keys.size(), n);
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << n << (band ? " band" : "");
            std::vector<std::uint32_t> index(n);
            for (std::size_t i = 0; i < n; ++i) index[i] = static_cast<std::uint32_t>(keys[i]);
            std::sort(index.begin(), index.end());
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(index[i], i);
        }
    }
}

// Points on the cells of a grid that the order's own grid matches (four
// cells per point or more, the box from (0, 0) to the far corner): the order
// must then take the rounds one after another, each along the curve, ties
// by index. The cases cover odd and even levels, one to three four-level
// steps of the index, and indices past the rounds kept in a table.
TEST(SpatialOrder, KeysFollowRoundThenCurveThenIndex)
{
    struct Case {
        std::size_t n;
        int levels;
    };
    for (const Case c : {Case{200, 5}, Case{1000, 6}, Case{3000, 7}, Case{20000, 9}}) {
        const std::uint32_t side = 1u << c.levels;
        std::mt19937 rng(static_cast<unsigned>(c.n));
        std::uniform_int_distribution<std::uint32_t> cell(0, side - 1);
        std::vector<Vec2> points(c.n);
        for (Vec2& p : points) p = {static_cast<double>(cell(rng)), static_cast<double>(cell(rng))};
        points[0] = {0.0, 0.0};
        points[1] = {static_cast<double>(side - 1), static_cast<double>(side - 1)};
        const auto rank = [&](std::uint32_t i) {
            const auto x = static_cast<std::uint32_t>(points[i].x), y = static_cast<std::uint32_t>(points[i].y);
            return std::tuple{brio_round(i), hilbert_index(x, y, c.levels), i};
        };
        const std::vector<std::uint32_t> order = brio_hilbert_order(points);
        ASSERT_EQ(order.size(), c.n);
        for (std::size_t k = 1; k < c.n; ++k)
            ASSERT_LT(rank(order[k - 1]), rank(order[k])) << "n " << c.n << " position " << k;
    }
}

}  // namespace
}  // namespace morvalden
