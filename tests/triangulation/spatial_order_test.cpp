#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "core/numeric.h"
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

// The keys worked out one point and one level at a time and put in order by a
// comparison sort: the grid of about four cells per point, each point's cell
// by the same rounding, then round, curve position and index.
std::vector<std::uint64_t> plain_brio_keys(const std::vector<Vec2>& points, Vec2 lo, Vec2 hi)
{
    const std::size_t n = points.size();
    int levels = 1;
    while (levels < 12 && (std::uint64_t{1} << (2 * levels)) < 4 * std::uint64_t{n}) ++levels;
    const std::uint32_t side = 1u << levels;
    const double scale_x = hi.x > lo.x ? (side - 1) / (hi.x - lo.x) : 0.0;
    const double scale_y = hi.y > lo.y ? (side - 1) / (hi.y - lo.y) : 0.0;
    std::vector<std::uint64_t> key(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t x = std::min(saturating_cast<std::uint32_t>((points[i].x - lo.x) * scale_x), side - 1);
        const std::uint32_t y = std::min(saturating_cast<std::uint32_t>((points[i].y - lo.y) * scale_y), side - 1);
        const std::uint64_t high = std::uint64_t(brio_round(i)) << (2 * levels) | hilbert_index_by_levels(x, y, levels);
        key[i] = high << 32 | i;
    }
    std::sort(key.begin(), key.end());
    return key;
}

std::vector<std::uint64_t> plain_brio_keys(const std::vector<Vec2>& points)
{
    Vec2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Vec2 hi{-lo.x, -lo.y};
    for (const Vec2 p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return plain_brio_keys(points, lo, hi);
}

// The table-driven index, the digit counts made with the keys and the radix
// passes (with the digits every key shares skipped) give the plain keys in the
// plain order, over every size of grid and digit layout and over point sets
// whose keys share many digits: lattices, repeats, lines, one cell, and
// coordinates at the ends of the range.
TEST(SpatialOrder, KeysMatchThePlainKeys)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto make = [&](std::size_t n, auto point) {
        std::vector<Vec2> points(n);
        for (std::size_t i = 0; i < n; ++i) points[i] = point(i);
        return points;
    };
    struct Case {
        const char* name;
        std::vector<Vec2> points;
    };
    std::vector<Case> cases;
    for (const std::size_t n : {0u, 1u, 2u, 3u, 16u, 17u, 100u, 129u, 256u, 1000u, 1025u, 5000u, 16385u, 70000u, 1100000u})
        cases.push_back({"random", make(n, [&](std::size_t) { return Vec2{unit(rng) * 2 - 1, unit(rng) * 3 + 5}; })});
    for (const std::size_t side : {4u, 15u, 33u, 100u})
        cases.push_back({"lattice", make(side * side, [&](std::size_t i) {
                             return Vec2{static_cast<double>(i % side), static_cast<double>(i / side)};
                         })});
    for (const std::size_t n : {40u, 3000u}) {
        cases.push_back({"repeats", make(n, [&](std::size_t i) { return Vec2{static_cast<double>(i % 7), 0.5 * (i % 3)}; })});
        cases.push_back({"all equal", make(n, [](std::size_t) { return Vec2{3.25, -1.5}; })});
        cases.push_back({"horizontal", make(n, [&](std::size_t) { return Vec2{unit(rng), 2.0}; })});
        cases.push_back({"vertical", make(n, [&](std::size_t) { return Vec2{-2.0, unit(rng)}; })});
        cases.push_back({"diagonal", make(n, [&](std::size_t) {
                             const double t = unit(rng);
                             return Vec2{t, 1 - t};
                         })});
        cases.push_back({"huge", make(n, [&](std::size_t) { return Vec2{(unit(rng) - 0.5) * 1e150, unit(rng) * 1e200}; })});
        cases.push_back({"tiny", make(n, [&](std::size_t) { return Vec2{unit(rng) * 1e-300, (unit(rng) - 0.5) * 4e-320}; })});
        cases.push_back({"one far point", make(n, [&](std::size_t i) {
                             return i == n / 2 ? Vec2{1e9, -1e9} : Vec2{unit(rng), unit(rng)};
                         })});
    }
    for (const Case& c : cases) {
        const std::vector<std::uint64_t> keys = brio_hilbert_keys(c.points);
        ASSERT_EQ(keys, plain_brio_keys(c.points)) << c.name << ", " << c.points.size() << " points";
    }
    // A box narrower than the points: those outside take the nearest cells.
    const std::vector<Vec2> spread = make(5000, [&](std::size_t) { return Vec2{unit(rng) * 2 - 1, unit(rng) * 3 + 5}; });
    EXPECT_EQ(brio_hilbert_keys(spread, {-0.5, 6.0}, {0.5, 7.0}), plain_brio_keys(spread, {-0.5, 6.0}, {0.5, 7.0}));
}

}  // namespace
}  // namespace morvalden
