#include <gtest/gtest.h>

#include <cmath>

#include "core/golden_section.h"

namespace morvalden {
namespace {

TEST(GoldenSection, FindsTheMinimumOfTheBracketAndStopsWhereAsked)
{
    int evaluations = 0;
    const auto valley = [&](double x) {
        ++evaluations;
        return std::fabs(x - 0.3);  // a kink, where a parabola fit would be no help
    };
    const GoldenSectionMinimum whole = golden_section_minimum(valley, 0.0, 1.0);
    EXPECT_NEAR(whole.t, 0.3, 1e-12);
    EXPECT_EQ(whole.value, std::fabs(whole.t - 0.3));
    EXPECT_EQ(evaluations, 62);  // two inner points, then one per step

    struct Case {
        const char* name;
        GoldenSectionStop stop;
        double near;  // how close the search comes
        int at_most;  // evaluations
    };
    const Case cases[] = {
        {"few steps", {5, -1.0, -1.0}, 0.1, 7},
        {"narrow bracket", {200, 1e-3, -1.0}, 1e-3, 20},
        {"small value", {200, -1.0, 1e-6}, 1e-6, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        evaluations = 0;
        const GoldenSectionMinimum m = golden_section_minimum(valley, 0.0, 1.0, c.stop);
        EXPECT_LE(std::fabs(m.t - 0.3), c.near);
        EXPECT_GT(std::fabs(m.t - 0.3), 1e-12);  // it did stop early
        EXPECT_LE(evaluations, c.at_most);
    }
}

}  // namespace
}  // namespace morvalden
