/*
 * Checks the chord tolerance and edge length derived from a quality at a few points, including
 * qualities outside 0 to 1 and not-a-number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/mesh_quality.h"

namespace morvalden {
namespace {

TEST(QualityToLengths, Table)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        float quality;
        double chord;  // as a fraction of the size
        double edge;
    };
    // Qualities -2 and 7 must match 0 and 1. The chord divisors fit 67 + 600 q²: 0.5 gives 67 +
    // 150 = 217.
    const Case cases[] = {
        {-2.0f, 1.0 / 67, 0.0},   {0.0f, 1.0 / 67, 0.0},   {1.0f, 1.0 / 667, 1.0 / 70},
        {7.0f, 1.0 / 667, 1.0 / 70}, {0.5f, 1.0 / 217, 1.0 / 20.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        EXPECT_DOUBLE_EQ(chord_tolerance_from_quality(c.quality, 10.0), 10.0 * c.chord);
        EXPECT_DOUBLE_EQ(max_edge_length_from_quality(c.quality, 10.0), 10.0 * c.edge);
    }
    // 0.3 as a float is a little more than 0.3.
    EXPECT_NEAR(1.0 / chord_tolerance_from_quality(0.3f, 1.0), 121.0000043, 1e-6);
    // Not-a-number must come through, not end up at either limit.
    EXPECT_TRUE(std::isnan(chord_tolerance_from_quality(static_cast<float>(nan), 1.0)));
    EXPECT_TRUE(std::isnan(max_edge_length_from_quality(static_cast<float>(nan), 1.0)));
}

}  // namespace
}  // namespace morvalden
