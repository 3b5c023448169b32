/*
 * Checks that unwrapping a UV polyline shifts points in place by whole periods so that each lies
 * next to its predecessor, with an optional reference standing in as predecessor of the first
 * point. Coordinates are compared exactly, so an unmoved value must keep its bits and a moved one
 * must equal the original plus or minus one period.
 */
#include "parameter_space/unwrap_uv_polyline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace morvalden {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<double> us(const std::vector<Vec2>& p)
{
    std::vector<double> out;
    for (const Vec2& q : p) out.push_back(q.x);
    return out;
}

TEST(UnwrapUvPolyline, ConsecutivePointsMoveNextToTheirPredecessor)
{
    // 6.2 lies 6.1 from 0.1, more than half a period, so it drops to about -0.083. 0.3 is measured
    // from that moved value and stays; measured from the original 6.2 it would rise to about 6.58.
    std::vector<Vec2> p{{0.1, 0}, {6.2, 0}, {0.3, 0}};
    unwrap_uv_polyline_across_periods(p, std::nullopt, true, false, nullptr, kTwoPi, 0.0);
    EXPECT_EQ(us(p), (std::vector<double>{0.1, 6.2 - kTwoPi, 0.3}));
}

TEST(UnwrapUvPolyline, ReferenceAndOffset)
{
    // The first point moves next to the reference; the offset follows the last point's shift.
    std::vector<Vec2> p{{0.2, 1.0}, {0.4, 1.0}, {6.5, 1.0}};
    std::optional<Vec2> offset = p.back();
    // 0.2 rises to about 6.48 and 0.4 to 6.68; 6.5 is already near that, so the last shift is
    // zero.
    unwrap_uv_polyline_across_periods(p, Vec2{6.0, 0.0}, true, false, &offset, kTwoPi, 0.0);
    EXPECT_EQ(us(p), (std::vector<double>{0.2 + kTwoPi, 0.4 + kTwoPi, 6.5}));
    EXPECT_EQ(offset, p.back());

    std::vector<Vec2> q{{0.2, 1.0}, {0.4, 1.0}, {6.5, 1.0}};
    std::optional<Vec2> moved = q.back();
    unwrap_uv_polyline_across_periods(q, std::nullopt, true, false, &moved, kTwoPi, 0.0);
    EXPECT_EQ(q.back().x, 6.5 - kTwoPi);
    EXPECT_EQ(moved, q.back());

    // A single point moves only against the reference, and leaves the offset alone.
    std::vector<Vec2> one{{0.2, 0.0}};
    std::optional<Vec2> untouched = Vec2{0.2, 0.0};
    unwrap_uv_polyline_across_periods(one, Vec2{6.0, 0.0}, true, false, &untouched, kTwoPi, 0.0);
    EXPECT_EQ(one[0].x, 0.2 + kTwoPi);
    EXPECT_EQ(untouched, (Vec2{0.2, 0.0}));
}

TEST(UnwrapUvPolyline, UnusablePeriodsAndNonNumbersLeaveCoordinatesAlone)
{
    for (const double period : {0.0, -kTwoPi, std::numeric_limits<double>::quiet_NaN()}) {
        std::vector<Vec2> p{{0.1, 0.1}, {6.2, 6.2}};
        unwrap_uv_polyline_across_periods(p, Vec2{9.0, 9.0}, true, true, nullptr, period, period);
        EXPECT_EQ(us(p), (std::vector<double>{0.1, 6.2}));
    }
    // Only the periodic direction moves.
    std::vector<Vec2> p{{0.1, 0.1}, {6.2, 6.2}};
    unwrap_uv_polyline_across_periods(p, std::nullopt, false, true, nullptr, kTwoPi, kTwoPi);
    EXPECT_EQ(p[1].x, 6.2);
    EXPECT_EQ(p[1].y, 6.2 - kTwoPi);
    // A NaN point does not spread NaN to its successors.
    std::vector<Vec2> nan{{0.1, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {6.2, 0}};
    // Compared with 0.1, 6.2 would drop by a period; staying put shows that nothing looks back
    // past the NaN.
    unwrap_uv_polyline_across_periods(nan, std::nullopt, true, false, nullptr, kTwoPi, 0.0);
    EXPECT_EQ(nan[2].x, 6.2);
}

}  // namespace
}  // namespace morvalden
