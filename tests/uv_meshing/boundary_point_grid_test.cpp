#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"

namespace morvalden {
namespace {

bool same_bits(Vec3 a, Vec3 b)
{
    return point_key(a) == point_key(b);
}

// The grid counts its cells as it files points and fills its cell tables
// only when asked for them: both must agree with the plain answer, the keys
// of the filings in order of first use and each key's filings in order.
TEST(BoundaryPointGrid, CellCountAndCellsMatchTheFilingsKeysInOrderOfFirstUse)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t state = 2024;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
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
        // The tables were filled from these points: a later one would be lost.
        EXPECT_THROW(grid.add(Vec3{0.0, 0.0, 0.0}), std::logic_error);
    }
}

}  // namespace
}  // namespace morvalden
