#include "extrusion/region_extrusion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/bounds.h"
#include "support/solid_checks.h"

namespace morvalden {
namespace {

Region2d rectangle(double x0, double y0, double x1, double y1)
{
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}};
}

Region2d reversed(Region2d r)
{
    std::reverse(r.outer.begin(), r.outer.end());
    return r;
}

TEST(LinearExtrudeRegion, SetsUpTheSlicedExtrusion)
{
    const Region2d square = rectangle(0, 0, 1, 1);
    const test::SolidCheck down = test::check_solid(linear_extrude_region(square, {}, 1, false, -2));
    EXPECT_TRUE(down.closed());
    EXPECT_NEAR(down.volume, 2.0, 1e-12);
    EXPECT_EQ(linear_extrude_region(square, {}, 0, false, 2).positions,
              linear_extrude_region(square, {}, 1, false, 2).positions);
    const Box3 centred = box_of(linear_extrude_region(square, {}, 1, true, 4).positions);
    EXPECT_EQ(centred.min.z, -2.0);
    EXPECT_EQ(centred.max.z, 2.0);
    EXPECT_TRUE(linear_extrude_region(square, {}, 1, false, 0.0).positions.empty());
    EXPECT_TRUE(linear_extrude_region({{{0, 0}, {1, 0}}, {}}, {}, 1, false, 1).positions.empty());

    Region2d holed = rectangle(0, 0, 4, 4);
    holed.holes.push_back(reversed(rectangle(1, 1, 3, 3)).outer);
    const test::SolidCheck twisted = test::check_solid(linear_extrude_region(holed, {0.5, 0.5, 45}, 8, false, 2));
    EXPECT_TRUE(twisted.closed());
    EXPECT_GT(twisted.volume, 0.0);
}

TEST(RotateExtrudeRegion, ClosedAndOutwardForBothTurnsAndWindings)
{
    // A rectangle at radius 1 to 2, height 1: a ring of volume pi (4 - 1) per
    // full turn, for the polygon of n facets sin(2 pi / n) n / (2 pi) of that.
    for (const bool clockwise : {false, true}) {
        for (const double angle : {360.0, 90.0, -90.0, -360.0, 500.0, -270.0}) {
            SCOPED_TRACE(testing::Message() << (clockwise ? "clockwise " : "") << angle);
            const Region2d profile = clockwise ? reversed(rectangle(1, 0, 2, 1)) : rectangle(1, 0, 2, 1);
            const double turn = std::clamp(angle, -360.0, 360.0);
            const int n = 64;
            const double step = turn / n * std::numbers::pi / 180;
            const double expected = 1.5 * std::sin(std::fabs(step)) * n * 1.0 * 1.0;  // centroid radius 1.5, area 1
            const test::SolidCheck check = test::check_solid(rotate_extrude_region(profile, n, angle));
            EXPECT_TRUE(check.closed()) << check.boundary_edges << " open";
            EXPECT_NEAR(check.volume, expected, 1e-9 * expected);
        }
    }
}

TEST(RotateExtrudeRegion, StepsCapsAndTheAxis)
{
    const Region2d profile = rectangle(1, 0, 2, 1);
    // Segments below 3 make 3 steps: 3 x 4 edges x 2 triangles, plus two caps of 2.
    EXPECT_EQ(rotate_extrude_region(profile, 2, 90).triangle_count(), 24u + 4);
    EXPECT_EQ(rotate_extrude_region(profile, 8, 500).triangle_count(), 64u);
    EXPECT_EQ(rotate_extrude_region(profile, 8, 359.998).triangle_count(), 64u + 4);
    // A quarter turn backwards ends in the half-plane of negative y.
    const TriangleMesh back = rotate_extrude_region(profile, 8, -90);
    const Box3 box = box_of(back.positions);
    EXPECT_NEAR(box.min.y, -2.0, 1e-12);
    EXPECT_NEAR(box.max.y, 0.0, 1e-12);
    // Points left of the axis are pulled onto it: a cylinder of radius 1.
    const test::SolidCheck cylinder = test::check_solid(rotate_extrude_region(rectangle(-1, 0, 1, 1), 32, 360));
    EXPECT_TRUE(cylinder.closed());
    EXPECT_NEAR(cylinder.volume, 0.5 * 32 * std::sin(2 * std::numbers::pi / 32), 1e-12);
    EXPECT_TRUE(rotate_extrude_region({{{1, 0}, {2, 0}}, {}}, 8, 90).positions.empty());
}

}  // namespace
}  // namespace morvalden
