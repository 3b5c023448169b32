/*
 * Checks costliest_first against written-out index orders: larger costs lead, equal ones keep
 * index order, and NaN, zero and negative costs tie at the end.
 */
#include "core/costliest_first.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morvalden {
namespace {

TEST(CostliestFirst, CostlyFirstTiesAndUnknownGuessesInIndexOrder)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> costs;
        std::vector<std::size_t> order;
    };
    // In the last case infinity leads, 4 follows, then NaN and minus infinity in index order.
    for (const Case& c : {Case{{}, {}}, Case{{1.0, 3.0, 2.0}, {1, 2, 0}}, Case{{2.0, 5.0, 2.0, 5.0}, {1, 3, 0, 2}},
                          Case{{nan, -1.0, 0.0, 1.0, nan}, {3, 0, 1, 2, 4}}, Case{{nan, inf, -inf, 4.0}, {1, 3, 0, 2}}}) {
        EXPECT_EQ(costliest_first(c.costs), c.order);
    }
}

}  // namespace
}  // namespace morvalden
