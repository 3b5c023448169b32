#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "core/error.h"

namespace morvalden {
namespace {

// A generator of the same numbers on every platform.
auto random_numbers(std::uint64_t seed)
{
    return [state = seed]() mutable {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
}

bool same_bits(Vec3 a, Vec3 b)
{
    return point_key(a) == point_key(b);
}

// The grid holds the filings as filing them in order gives them: the count of
// their distinct keys, the keys in order of first use and each key's filings
// in order. Fills the grid's cell tables.
void expect_grid_of(const BoundaryPointGrid& grid, const std::vector<Vec3>& filed)
{
    std::vector<CellKey> keys;  // in order of first use
    std::vector<std::vector<Vec3>> members;
    for (const Vec3& p : filed) {
        const CellKey key = grid.cell_of(p);
        std::size_t at = 0;
        while (at < keys.size() && !(keys[at] == key)) ++at;
        if (at == keys.size()) {
            keys.push_back(key);
            members.emplace_back();
        }
        members[at].push_back(p);
    }
    ASSERT_EQ(grid.cell_count(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(grid.cell_at(i), keys[i]) << "cell " << i;
        std::vector<Vec3> got;
        grid.for_each_point_in(keys[i], [&](Vec3 p) { got.push_back(p); });
        ASSERT_EQ(got.size(), members[i].size()) << "cell " << i;
        for (std::size_t m = 0; m < got.size(); ++m) EXPECT_TRUE(same_bits(got[m], members[i][m]));
    }
    ASSERT_EQ(grid.points().size(), filed.size());
    for (std::size_t k = 0; k < filed.size(); ++k) EXPECT_TRUE(same_bits(grid.points()[k], filed[k])) << "filing " << k;
}

// The grid counts its cells as it files points and fills its cell tables
// only when asked for them: both must agree with the plain answer, the keys
// of the filings in order of first use and each key's filings in order,
// whether the points are filed one by one or in runs.
TEST(BoundaryPointGrid, CellCountAndCellsMatchTheFilingsKeysInOrderOfFirstUse)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto next = random_numbers(2024);
    struct Case {
        double cell;
        std::size_t count;
        std::size_t expected;  // what the grid is told to expect: 0 makes its key table grow
    };
    // Cells much smaller than the spread (most points alone in a cell, many
    // growths), about its size (cells shared), and so small that keys saturate.
    for (const Case c : {Case{0.01, 3000, 0}, Case{0.5, 3000, 3000}, Case{1e-300, 500, 0}}) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cell << ", " << c.count << " points");
        BoundaryPointGrid grid(c.cell, c.expected);
        std::vector<Vec3> filed;
        for (std::size_t k = 0; k < c.count; ++k) {
            const auto coordinate = [&] {
                switch (next() % 16) {
                case 0: return -0.0;
                case 1: return 0.0;
                case 2: return inf;
                case 3: return -inf;
                case 4: return nan;
                case 5: return 1e300;
                default: return (static_cast<double>(next() % 4001) - 2000.0) * 0.0037;
                }
            };
            Vec3 p{coordinate(), coordinate(), coordinate()};
            if (k % 7 == 3) p = filed[next() % filed.size()];  // filed again
            filed.push_back(p);
            grid.add(p);
        }

        expect_grid_of(grid, filed);
        // The tables were filled from these points: a later one would be lost.
        EXPECT_THROW(grid.add(Vec3{0.0, 0.0, 0.0}), std::logic_error);

        // The same points filed in runs, some empty, as loops file them.
        BoundaryPointGrid runs(c.cell, c.expected);
        for (std::size_t k = 0; k < filed.size();) {
            const std::size_t n = std::min<std::size_t>(next() % 9, filed.size() - k);
            runs.add_all(std::span<const Vec3>(filed).subspan(k, n));
            k += n;
        }
        expect_grid_of(runs, filed);
        EXPECT_THROW(runs.add_all(std::span<const Vec3>(filed).first(1)), std::logic_error);
    }
}

// Refiling in place must leave the grid that filing the new points builds,
// and a grid that takes more points afterwards must count their cells as
// that one does: moves within a cell, into another point's cell, into cells
// no point used, out of every filing of a cell (its key goes, and comes back
// when a later point uses it), across zero by a hair, to and from points that
// are not finite, and one filing moved twice in one call.
TEST(BoundaryPointGrid, RefilingInPlaceGivesTheGridOfTheNewPoints)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto next = random_numbers(77);
    const double cell = 0.25;
    const auto random_point = [&] {
        return Vec3{static_cast<double>(next() % 200) * 0.01 - 1.0, static_cast<double>(next() % 200) * 0.01 - 1.0,
                    static_cast<double>(next() % 3) * 0.3};
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::size_t count = 20 + next() % 400;
        std::vector<Vec3> filed;
        for (std::size_t k = 0; k < count; ++k) {
            if (k % 11 == 5) {
                filed.push_back(Vec3{nan, 0.0, 0.0});
            } else if (k % 5 == 2 && !filed.empty()) {
                filed.push_back(filed[next() % filed.size()]);  // filed again
            } else {
                filed.push_back(random_point());
            }
        }
        if (round % 4 == 0) filed.push_back({0.5, -1e-17, 0.0});  // a hair below a cell border
        BoundaryPointGrid grid(cell, round % 2 ? count : 0);
        for (const Vec3& p : filed) grid.add(p);

        std::vector<Refiling> moves;
        const auto move = [&](std::size_t index, Vec3 to) {
            moves.push_back({index, to});
            filed[index] = to;
        };
        switch (round % 5) {
        case 0:  // by a hair: within a cell, or across the border at zero
            for (std::size_t k = 0; k < filed.size(); k += 3)
                move(k, {filed[k].x, filed[k].y + (filed[k].y == -1e-17 ? 2e-17 : 1e-12), filed[k].z});
            break;
        case 1:  // onto other points, as snapping moves them
            for (int m = 0; m < 30; ++m) move(next() % filed.size(), filed[next() % filed.size()]);
            break;
        case 2: {  // every filing of a few cells leaves it
            for (int c = 0; c < 3; ++c) {
                const CellKey key = grid.cell_of(filed[next() % filed.size()]);
                for (std::size_t k = 0; k < filed.size(); ++k)
                    if (grid.cell_of(filed[k]) == key) move(k, filed[(k + 1 + next() % 7) % filed.size()]);
            }
            break;
        }
        case 3:  // into cells no point used, some far and not finite
            for (int m = 0; m < 25; ++m) {
                const Vec3 far{10.0 + static_cast<double>(m), m % 4 == 0 ? inf : 0.0, m % 6 == 0 ? nan : 1e300};
                move(next() % filed.size(), far);
            }
            break;
        default: {  // one filing moved away and back, another twice
            const std::size_t a = next() % filed.size();
            const Vec3 was = filed[a];
            move(a, {50.0, 50.0, 50.0});
            move(a, was);
            const std::size_t b = next() % filed.size();
            move(b, {-7.0, 3.0, 0.0});
            move(b, {-7.0, 3.0, 0.1});
            break;
        }
        }
        ASSERT_TRUE(grid.refile(moves));
        // More points on the refiled grid, some into cells a refiling emptied.
        for (int m = 0; m < 20; ++m) {
            const Vec3 p = m % 2 ? random_point() : Vec3{-1.0 + 0.1 * m, -1.0, 0.0};
            filed.push_back(p);
            grid.add(p);
        }
        expect_grid_of(grid, filed);

        // The cell tables are filled now: a refiling would not reach them.
        const std::vector<Refiling> late{{0, Vec3{99.0, 99.0, 99.0}}};
        EXPECT_FALSE(grid.refile(late));
        EXPECT_TRUE(same_bits(grid.points()[0], filed[0]));
    }
    BoundaryPointGrid grid(cell);
    grid.add({0.0, 0.0, 0.0});
    const std::vector<Refiling> past{{1, Vec3{0.0, 0.0, 0.0}}};
    EXPECT_THROW(grid.refile(past), InternalError);
}

}  // namespace
}  // namespace morvalden
