/*
 * Checks the curves and the boundary representation derived from an extrusion record. Fixtures
 * build a record from a cubic profile, a sweep and optional holes, and the tests pass it to the
 * edge, isocurve and B-rep builders. Many checks go by index, so they fix the output order as well
 * as the shapes: the two end outlines come before the side edges, rings before lines, and side
 * faces before the near and far caps. The B-rep results are also tessellated, to show that the
 * faces close into a solid of the expected volume.
 */
#include "extrusion/extrusion_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "brep_model/manifold/manifold_check.h"
#include "brep_tessellation/mesh_settings.h"
#include "brep_tessellation/tessellation.h"
#include "core/mesh_quality.h"
#include "extrusion/extrusion_brep.h"
#include "support/expect_geometry.h"
#include "support/extrusion_fixtures.h"
#include "support/solid_checks.h"

namespace morvalden {
namespace {

using fixtures::circle_profile;
using fixtures::square_profile;
using fixtures::straight_extrusion;

// Six polylines for a square: the near and far outlines, then one side edge for each of the four
// corners. A circle has no corner, so its two outlines are all there is.
TEST(ExtrusionEdges, PrismCylinderAndTwist)
{
    const std::vector<Polyline3> prism = extrusion_edges(straight_extrusion(square_profile(), 2), 0.5f);
    ASSERT_EQ(prism.size(), 6u);
    // A closed outline repeats its first point at the end, hence five points for four corners.
    EXPECT_EQ(prism[0].size(), 5u);
    EXPECT_EQ(prism[0].front(), prism[0].back());
    EXPECT_EQ(prism[1].front(), (Vec3{1, 0, 2}));  // outlines start after the first corner
    for (std::size_t k = 2; k < 6; ++k) {
        ASSERT_EQ(prism[k].size(), 2u);
        EXPECT_EQ(prism[k][1] - prism[k][0], (Vec3{0, 0, 2}));
    }
    // Isocurves belong to smooth loops; a square's walls are flat between corners and get none.
    EXPECT_TRUE(extrusion_isocurves(straight_extrusion(square_profile(), 2), 1).empty());

    const std::vector<Polyline3> cylinder = extrusion_edges(straight_extrusion(circle_profile(1), 2), 0.5f);
    EXPECT_EQ(cylinder.size(), 2u);

    // The square is centred on the z axis, so its corners lie at distance sqrt(2) from it.
    // Twisting must keep that distance along the whole side edge, which the last check tests point
    // by point.
    ExtrusionSolid twisted = straight_extrusion(square_profile(2, -1, -1), 2);
    twisted.twist = 90;
    const std::vector<Polyline3> helix = extrusion_edges(twisted, 0.5f);
    ASSERT_EQ(helix.size(), 6u);
    expect_near(helix[1][0], Vec3{1, 1, 2}, 1e-14);  // (1, -1) turned a quarter, at the far end
    // A twisted edge is curved and needs intermediate points, unlike the two-point edges of the
    // straight prism.
    EXPECT_GT(helix[2].size(), 3u);
    for (const Vec3& p : helix[2]) EXPECT_NEAR(std::hypot(p.x, p.y), std::sqrt(2.0), 1e-12);
}

TEST(ExtrusionIsocurves, RingsAndLinesOfSmoothLoops)
{
    const ExtrusionSolid cylinder = straight_extrusion(circle_profile(1), 2);
    const std::vector<Polyline3> one = extrusion_isocurves(cylinder, 1);
    // A count of n gives n + 2 rings, the two ends included, and n lines for each of the circle's
    // four segments: 3 + 4 for one, 4 + 8 for two. With one, the middle ring is at half the height
    // of 2.
    ASSERT_EQ(one.size(), 3u + 4u);
    EXPECT_EQ(one[1][0].z, 1.0);
    EXPECT_EQ(one[0].front(), one[0].back());
    for (std::size_t k = 3; k < 7; ++k) EXPECT_EQ(one[k].size(), 2u);
    expect_near(one[3][0], Vec3{1, 0, 0}, 1e-15);
    expect_near(one[5][0], Vec3{-1, 0, 0}, 1e-12);
    const std::vector<Polyline3> two = extrusion_isocurves(cylinder, 2);
    EXPECT_EQ(two.size(), 4u + 8u);
    EXPECT_TRUE(extrusion_isocurves(cylinder, 0).empty());

    // A D shape: the ends of its straight side are corners; about half a turn is smooth.
    const std::vector<Polyline3> d = extrusion_isocurves(straight_extrusion(fixtures::d_profile(1), 1), 1);
    EXPECT_EQ(d.size(), 3u + 2u);

    // An open arc: rings do not close, and its flagged ends carry no line.
    CubicProfile arc = circle_profile(1);
    // Without its last quarter the circle is an arc of three segments.
    arc.pop_back();
    const std::vector<Polyline3> open = extrusion_isocurves(straight_extrusion(arc), 1);
    // At least one line must follow the three rings, or the loop below would check nothing.
    ASSERT_GE(open.size(), 4u);
    EXPECT_NE(open[0].front(), open[0].back());
    for (std::size_t k = 3; k < open.size(); ++k) {
        EXPECT_NE(open[k][0], open[0].front());
        EXPECT_NE(open[k][0], open[0].back());
    }
}

// Tessellated the way the readers do, the B-rep's faces give a closed solid.
test::SolidCheck tessellated(const TrimmedBrep& brep)
{
    // Both meshing limits are derived from the model's size, so one quality value suits solids of
    // different scale.
    const double size = brep_model_size(brep);
    const BrepTessellation t = tessellate_brep(brep, 0, 3, chord_tolerance_from_quality(0.5f, size),
                                               max_edge_length_from_quality(0.5f, size));
    return test::check_solid(t.mesh, 1e-9);
}

// Faces 0 to 3 are the sides, 4 the near cap and 5 the far cap. The reversed flags make the solid
// face outwards, so they are checked together with closure and volume.
TEST(ExtrusionBrep, SquareAndCircle)
{
    const std::optional<TrimmedBrep> square = extrusion_to_brep(straight_extrusion(square_profile(), 1), 0.5f);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->faces.size(), 6u);
    EXPECT_EQ(square->loops.size(), 6u);
    EXPECT_EQ(square->polylines.size(), 6u);
    EXPECT_EQ(manifold_report(*square).face_count, 6u);
    for (std::size_t f = 0; f < 4; ++f) {
        EXPECT_TRUE(square->surfaces[f]->as<Surface::Plane>());
        EXPECT_EQ(square->polylines[f].size(), 4u);
        EXPECT_FALSE(square->faces[f].reversed);
    }
    EXPECT_TRUE(square->faces[4].reversed);
    EXPECT_FALSE(square->faces[5].reversed);
    EXPECT_EQ(square->polylines[4].front(), (Vec3{0, 1, 0}));  // the near cap's ring runs backwards
    const test::SolidCheck box = tessellated(*square);
    EXPECT_TRUE(box.closed());
    EXPECT_NEAR(box.volume, 1.0, 1e-12);

    // Sweeping downwards turns the solid inside out unless every flag flips. The volume must still
    // be +1, not -1.
    const std::optional<TrimmedBrep> down = extrusion_to_brep(straight_extrusion(square_profile(), -1), 0.5f);
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->faces[0].reversed);
    EXPECT_FALSE(down->faces[4].reversed);
    EXPECT_TRUE(down->faces[5].reversed);
    EXPECT_TRUE(tessellated(*down).closed());
    EXPECT_NEAR(tessellated(*down).volume, 1.0, 1e-12);

    // The profile's centre (1, 1) and the translation (5, 0, 0) add up to an axis through (6, 1,
    // 0).
    ExtrusionSolid placed = straight_extrusion(circle_profile(2, 1, 1), 3);
    placed.placement.translation = {5, 0, 0};
    const std::optional<TrimmedBrep> circle = extrusion_to_brep(placed, 0.5f);
    ASSERT_TRUE(circle);
    ASSERT_EQ(circle->faces.size(), 6u);
    for (std::size_t f = 0; f < 4; ++f) {
        const auto* cyl = circle->surfaces[f]->as<Surface::Cylinder>();
        ASSERT_TRUE(cyl);
        EXPECT_NEAR(cyl->radius, 2.0, 1e-12);
        expect_near(cyl->frame.origin, Vec3{6, 1, 0}, 1e-12);
    }
    const test::SolidCheck solid = tessellated(*circle);
    EXPECT_TRUE(solid.closed()) << solid.boundary_edges << " open, " << solid.nonmanifold_edges << " non-manifold, "
                                << solid.unbalanced_edges << " unbalanced";
    // The exact volume is 12 pi. The mesh has flat facets in place of the round wall, so 2 percent
    // is allowed.
    EXPECT_NEAR(solid.volume, std::numbers::pi * 4 * 3, 0.02 * std::numbers::pi * 12);

    // Swept at a slant, a circle no longer gives a circular cylinder, so the sides fall back to
    // general extrusion surfaces.
    placed.vector = {1, 0, 3};  // slanted: no cylinders
    const std::optional<TrimmedBrep> slanted = extrusion_to_brep(placed, 0.5f);
    ASSERT_TRUE(slanted);
    EXPECT_TRUE(slanted->surfaces[0]->as<Surface::Extrusion>());
}

TEST(ExtrusionBrep, RefusalsAndPartialLoops)
{
    ExtrusionSolid r = straight_extrusion(square_profile(), 1);
    r.twist = 10;
    EXPECT_FALSE(extrusion_to_brep(r, 0.5f));
    // Set back to zero so that the next refusal can come from the scale alone.
    r.twist = 0;
    r.scale_x = 2;
    EXPECT_FALSE(extrusion_to_brep(r, 0.5f));
    r.scale_x = std::nan("");
    EXPECT_FALSE(extrusion_to_brep(r, 0.5f));
    EXPECT_FALSE(extrusion_to_brep(straight_extrusion(square_profile(), 0), 0.5f));
    // Two points enclose no area, so as an outer loop they give no solid at all.
    const std::vector<Vec2> two = {{0, 0}, {1, 0}};
    EXPECT_FALSE(extrusion_to_brep(straight_extrusion(polyline_to_cubic_profile(two)), 0.5f));
    // A two-point hole keeps its side faces but adds no ring to the caps.
    const std::optional<TrimmedBrep> holed =
        extrusion_to_brep(straight_extrusion(square_profile(4), 1, {polyline_to_cubic_profile(std::vector<Vec2>{{1, 1}, {2, 2}})}), 0.5f);
    ASSERT_TRUE(holed);
    // Four outer sides, two sides of the hole and two caps. Face 6 is therefore the near cap, and
    // its single loop shows that the hole was left out of it.
    EXPECT_EQ(holed->faces.size(), 4u + 2 + 2);
    EXPECT_EQ(holed->faces[6].loops.size(), 1u);
    ExtrusionSolid open_ends = straight_extrusion(square_profile(), 1);
    open_ends.cap_start = open_ends.cap_end = false;
    EXPECT_EQ(extrusion_to_brep(open_ends, 0.5f)->faces.size(), 4u);
}

}  // namespace
}  // namespace morvalden
