/*
 * Checks the integer grid that sorts points into cells so that near ones can be found. Coordinates
 * are turned into cell keys, a key has 27 cells around it counting itself, and GridCells files
 * numbered members under keys. A quick filter can rule out a whole neighbourhood before the exact
 * lookups. The last test compares filter, lookup and walk with a plain std::set.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "core/grid_cells.h"

namespace morvalden {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(GridCells, RoundedKeysAndTheirReliability)
{
    struct Case {
        double coordinate;
        std::int64_t key;
        bool reliable;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The first value is the double
    // just below 0.5: adding 0.5 and flooring would wrongly give 1. Values outside the 64-bit
    // range stop at its ends and NaN gives 0, and those keys are marked unreliable because
    // unrelated points can share them.
    const Case cases[] = {
        {0.49999999999999994, 0, true}, {0.5, 1, true},     {-0.5, -1, true},   {2.5, 3, true},
        {-2.5, -3, true},               {-0.0, 0, true},    {0x1p62, std::int64_t{1} << 62, true},
        {kNaN, 0, false},               {1e300, kMax, false}, {-kInf, kMin, false}, {0x1p63, kMax, false},
    };
    for (const Case& c : cases) {
        // Offsets from the origin, times the scale: 2 * (c / 2 - 0) = c.
        const GridCell cell = rounded_grid_cell({c.coordinate / 2, 1.0, -1.0}, {0.0, 0.5, -0.5}, 2.0);
        // The y and z offsets always give 1 and -1, so a bad x alone is enough to make the cell
        // unreliable.
        EXPECT_EQ(cell.key, (CellKey{c.key, 1, -1})) << c.coordinate;
        EXPECT_EQ(cell.reliable, c.reliable) << c.coordinate;
    }
    // Flooring takes -0.5 to -1, where truncation would give 0. The second argument is a divisor:
    // 1e300 / 1e-300 overflows to infinity, which stops at the largest key.
    EXPECT_EQ(floored_grid_coordinate(-0.5, 1.0), -1);
    EXPECT_EQ(floored_grid_coordinate(1e300, 1e-300), kMax);
    EXPECT_EQ(floored_grid_coordinate(kNaN, 1.0), 0);
}

TEST(GridCells, NeighbourOrderAndSaturation)
{
    // The index is 9 * (dx + 1) + 3 * (dy + 1) + (dz + 1), so the cell itself sits at 13.
    const std::array<CellKey, 27> around = neighbour_cells({5, 6, 7});
    EXPECT_EQ(around[0], (CellKey{4, 5, 6}));
    EXPECT_EQ(around[1], (CellKey{4, 5, 7}));  // dz innermost
    EXPECT_EQ(around[3], (CellKey{4, 6, 6}));
    EXPECT_EQ(around[9], (CellKey{5, 5, 6}));  // dx outermost
    EXPECT_EQ(around[13], (CellKey{5, 6, 7}));
    EXPECT_EQ(around[26], (CellKey{6, 7, 8}));

    // At the ends of the range the neighbours repeat the edge cell, never wrap round.
    for (const CellKey& k : neighbour_cells({kMax, kMin, 0})) {
        EXPECT_GE(k.x, kMax - 1);
        EXPECT_LE(k.y, kMin + 1);
    }
}

TEST(GridCells, MembersChainInFilingOrderPerCell)
{
    GridCells cells;
    const CellKey a{1, 2, 3}, b{-1, 2, 3};
    EXPECT_EQ(cells.find(a), GridCells::kNone);
    // The result is the cell's index, counted by first filing, not the member's. Members are
    // numbered by call, so a caller that files its points in order can use a member number as a
    // point index.
    EXPECT_EQ(cells.file(a), 0u);  // member 0
    EXPECT_EQ(cells.file(b), 1u);  // member 1
    EXPECT_EQ(cells.file(a), 0u);  // member 2
    EXPECT_EQ(cells.file(a), 0u);  // member 3
    EXPECT_EQ(cells.cell_count(), 2u);
    EXPECT_EQ(cells.member_count(), 4u);
    std::vector<std::uint32_t> members;
    for (std::uint32_t m = cells.first_member(cells.find(a)); m != GridCells::kNone; m = cells.next_member(m)) {
        members.push_back(m);
    }
    EXPECT_EQ(members, (std::vector<std::uint32_t>{0, 2, 3}));
    EXPECT_EQ(cells.key_of(1), b);
}

// The filter may claim a cell that does not exist, never miss one: a miss would
// keep the weld from merging vertices. Keys cluster, straddle the filter's lines
// and sit at the ends of the range, and the tables grow several times.
TEST(GridCells, FilterNeverMissesAFiledCell)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> near(-40, 40);
    std::uniform_int_distribution<std::int64_t> far(kMin, kMax);
    const auto random_key = [&](int kind) -> CellKey {
        switch (kind) {
            case 0: return {near(random), near(random), near(random)};
            case 1: return {far(random), far(random), far(random)};
            // These keys lie within two cells of the range's ends in x and y, so many of their
            // neighbours saturate.
            case 2: {
                const auto edge = static_cast<std::int64_t>(random() % 3);
                return {kMax - edge, kMin + edge, near(random)};
            }
            default: return {near(random) * 1000003, near(random), kMax};
        }
    };
    GridCells cells(4);
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> filed;
    const auto exists = [&](const CellKey& k) { return filed.count({k.x, k.y, k.z}) != 0; };
    for (int i = 0; i < 20000; ++i) {
        const CellKey k = random_key(i % 4);
        cells.file(k);
        filed.insert({k.x, k.y, k.z});
        // Probing at every 97th step gives 207 rounds, from a single filed key up to nearly all of
        // them, so the tables are tested at many sizes.
        if (i % 97 != 0) continue;
        for (int q = 0; q < 200; ++q) {
            const CellKey probe = random_key(q % 4);
            bool any = false;
            for (const CellKey& n : neighbour_cells(probe)) any = any || exists(n);
            // Only one direction is checked, since the filter may say yes to an empty
            // neighbourhood. The lookup after it must be right both ways.
            if (any) {
                ASSERT_TRUE(cells.neighbourhood_may_hold(probe)) << i;
            }
            ASSERT_EQ(cells.find(probe) != GridCells::kNone, exists(probe)) << i;
            // The walk around the key finds each filed neighbour, in neighbour order.
            std::vector<CellKey> expected;
            for (const CellKey& n : neighbour_cells(probe)) {
                if (exists(n)) expected.push_back(n);
            }
            // At the range's ends neighbour_cells lists an edge cell more than once, and the walk
            // has to visit it just as often. Code that counts visits there must allow for repeats.
            std::vector<CellKey> walked;
            cells.for_each_cell_around(probe, [&](std::uint32_t cell) { walked.push_back(cells.key_of(cell)); });
            ASSERT_EQ(walked, expected) << i;
        }
    }
    // Filing a key again adds a member but no cell, so the cell count matches the set of distinct
    // keys.
    EXPECT_EQ(cells.cell_count(), filed.size());
}

}  // namespace
}  // namespace morvalden
