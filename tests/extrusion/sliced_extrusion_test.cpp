/*
 * Turns extrusion records into triangle meshes and holds the results to hand-computed counts,
 * volumes and vertices. The first group runs the whole mesher: a record comes from the fixtures,
 * its slices, twist, scale or holes are altered, and the mesh is judged by check_solid or by its
 * last vertices, which belong to the far cap. The second group calls the ring, offset, triangle
 * and cap helpers directly with small point lists. Exact counts work because each wall quad is two
 * triangles with six vertices of its own, while a cap shares its vertices.
 */
#include "extrusion/sliced_extrusion_mesher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/error.h"
#include "core/segment_count.h"
#include "extrusion/extrusion_mesh_ops.h"
#include "support/expect_geometry.h"
#include "support/extrusion_fixtures.h"
#include "support/solid_checks.h"

namespace morvalden {
namespace {

using fixtures::square_profile;
using fixtures::straight_extrusion;

TEST(SlicedExtrusion, UnitSquarePrism)
{
    // Four sides give 4 x 2 wall triangles and each cap 2, so 12. The walls take 8 x 3 = 24
    // unshared vertices and the caps 4 each, so 32.
    const TriangleMesh m = mesh_sliced_extrusion(straight_extrusion(square_profile()));
    EXPECT_EQ(m.triangle_count(), 12u);
    EXPECT_EQ(m.positions.size(), 32u);
    const test::SolidCheck c = test::check_solid(m);
    EXPECT_TRUE(c.closed());
    EXPECT_NEAR(c.volume, 1.0, 1e-12);
    // Slices 0 and 1 are one slice; 4 slices make four rows of walls.
    ExtrusionSolid r = straight_extrusion(square_profile());
    r.slices = 0;
    EXPECT_EQ(mesh_sliced_extrusion(r).positions, m.positions);
    r.slices = 4;
    EXPECT_EQ(mesh_sliced_extrusion(r).triangle_count(), 4u * 8 + 4);
    // The largest 64-bit count must be cut to kMaxExtrusionSlices before any size is computed from
    // it, or the products would wrap.
    r.slices = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(mesh_sliced_extrusion(r).triangle_count(), kMaxExtrusionSlices * 8 + 4);
}

TEST(SlicedExtrusion, FacesOutwardWhateverTheOrientations)
{
    // The hole runs against the outer loop, and cases below also pass it unreversed. The side 3
    // square swept by 2 holds 9 x 2 = 18; the unit hole takes 1 x 2 away, leaving 16.
    const CubicProfile hole = reversed_profile(square_profile(1, 1, 1));
    const struct {
        const char* name;
        ExtrusionSolid record;
        double volume;
    } cases[] = {
        {"square", straight_extrusion(square_profile(3), 2), 18.0},
        {"clockwise square", straight_extrusion(reversed_profile(square_profile(3)), 2), 18.0},
        {"sweep against z", straight_extrusion(square_profile(3), -2), 18.0},
        {"holed", straight_extrusion(square_profile(3), 2, {hole}), 16.0},
        {"holed, both turned the wrong way", straight_extrusion(reversed_profile(square_profile(3)), 2, {square_profile(1, 1, 1)}), 16.0},
        {"holed against z", straight_extrusion(square_profile(3), -2, {hole}), 16.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::SolidCheck check = test::check_solid(mesh_sliced_extrusion(c.record));
        EXPECT_TRUE(check.closed());
        // The expected volume is positive even for a sweep of -2, so a mesh turned inside out
        // fails here although it is closed. The tolerance scales with the volume.
        EXPECT_NEAR(check.volume, c.volume, 1e-12 * c.volume);
    }
}

TEST(SlicedExtrusion, TwistAndScaleFollowThePointRule)
{
    // The square is centred on the origin, so twist and scale act about its middle.
    ExtrusionSolid r = straight_extrusion(square_profile(2, -1, -1), 3);
    r.twist = 90;
    r.slices = 6;
    r.scale_x = 0.5;
    r.scale_y = 0.5;
    const TriangleMesh m = mesh_sliced_extrusion(r);
    const test::SolidCheck check = test::check_solid(m);
    EXPECT_TRUE(check.closed());
    EXPECT_GT(check.volume, 0.0);
    // The far cap: the last four vertices, the square halved and turned a quarter.
    ASSERT_GE(m.positions.size(), 4u);
    // The first corner (-1, -1) halves to (-0.5, -0.5); a quarter turn maps (x, y) to (-y, x),
    // giving (0.5, -0.5) at the sweep's end z = 3.
    expect_near(m.positions[m.positions.size() - 4], Vec3{0.5, -0.5, 3}, 1e-14);
    EXPECT_EQ(m.normals.back(), (Vec3{0, 0, 1}));

    // Scaled to a point: the far ring collapses onto the sweep's end, its
    // triangles stay with the normal (0, 0, 1).
    r.twist = 0;
    // A zero scale leaves the far cap and half of the last row without area. They are still
    // emitted, so the count stays 6 x 8 + 4 = 52, and their normals need a fixed value because a
    // zero cross product has no direction.
    r.scale_x = r.scale_y = 0;
    const TriangleMesh cone = mesh_sliced_extrusion(r);
    EXPECT_EQ(cone.triangle_count(), 6u * 8 + 4);
    EXPECT_EQ(cone.positions.back(), (Vec3{0, 0, 3}));
    EXPECT_EQ(cone.normals.back(), (Vec3{0, 0, 1}));
}

TEST(SlicedExtrusion, OpenProfilesAndShortHoles)
{
    // Three sides of a square: no wall from the last point back to the first.
    CubicProfile open = square_profile();
    // Dropping the last segment leaves three walls, but the four remaining points still bound a
    // cap: 3 x 2 + 2 x 2 = 10 triangles.
    open.pop_back();
    const TriangleMesh m = mesh_sliced_extrusion(straight_extrusion(open));
    EXPECT_EQ(m.triangle_count(), 3u * 2 + 2 * 2);
    // A two-point hole gets walls but no part in the caps.
    const std::vector<Vec2> two = {{0.2, 0.2}, {0.4, 0.4}};
    // Two points make two segments, there and back, so the hole adds 2 x 2 wall triangles to the
    // square's 8 walls and 4 cap triangles, 16 in all.
    const ExtrusionSolid r = straight_extrusion(square_profile(), 1, {polyline_to_cubic_profile(two)});
    EXPECT_EQ(mesh_sliced_extrusion(r).triangle_count(), 8u + 2 * 2 + 4);
}

TEST(SlicedExtrusion, UnusableInputGivesNothing)
{
    // A sweep of length zero and a profile without segments both yield an empty mesh, not an
    // exception.
    EXPECT_TRUE(mesh_sliced_extrusion(straight_extrusion(square_profile(), 0)).positions.empty());
    EXPECT_TRUE(mesh_sliced_extrusion(straight_extrusion({})).positions.empty());
    // 1e200 is finite, so a plain finiteness test would let it through, yet its square overflows a
    // double.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e200}) {
        CubicProfile p = square_profile();
        // The bad value sits in an inner control point; looking at the segment ends alone would
        // miss it.
        p[1].p2.x = bad;
        EXPECT_TRUE(mesh_sliced_extrusion(straight_extrusion(p)).positions.empty()) << bad;
    }
    CubicProfile weightless = square_profile();
    // A single zero weight, here on an inner control point, rejects the whole profile.
    weightless[2].w1 = 0;
    EXPECT_TRUE(mesh_sliced_extrusion(straight_extrusion(weightless)).positions.empty());
}

TEST(SlicedExtrusion, HugeHolesAndSliceCountsAreBounded)
{
    // A hole whose side bulges to 1e44 beside an outer loop some units wide,
    // swept in 155 slices: its flattened ring once asked for a billion vertices.
    ExtrusionSolid r = straight_extrusion(polyline_to_cubic_profile(std::vector<Vec2>{{-8, 4}, {6, 10}, {-8, 8}}));
    r.holes.push_back({
        straight_cubic_segment({0, 12.75, 0}, {4.375, 6.5, 0}),
        {{4.375, 6.5, 0}, {9.7, 2.8e44, 0}, {7.0, 1.4e44, 0}, {4.375, -7.625, 0}, 1, 1, 1, 1},
        straight_cubic_segment({4.375, -7.625, 0}, {0, 12.75, 0}),
    });
    r.slices = 155;
    r.twist = 30;
    const TriangleMesh m = mesh_sliced_extrusion(r);
    EXPECT_GT(m.positions.size(), 0u);
    // At six vertices per ring point and slice, 155 slices cost 930 vertices a point, so the bound
    // leaves room for about 1075 points in both rings together.
    EXPECT_LT(m.positions.size(), 1000000u);

    // 200 profile points in 16384 slices need 19.7 million wall vertices.
    std::vector<Vec2> ring;
    for (int i = 0; i < 200; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 200.0;
        ring.push_back({std::cos(a), std::sin(a)});
    }
    ExtrusionSolid many = straight_extrusion(polyline_to_cubic_profile(ring));
    many.slices = kMaxExtrusionSlices;
    // The slice count is within its limit here; the product 200 x 16384 x 6 = 19,660,800 is what
    // is refused. This case throws, whereas unusable input returns an empty mesh.
    EXPECT_THROW(mesh_sliced_extrusion(many), InternalError);
}

TEST(ExtrusionMeshOps, RingsPolylinesAndTriangles)
{
    ExtrusionSolid r = straight_extrusion(square_profile(), 4);
    r.scale_x = 3;
    r.twist = 180;
    const std::vector<Vec2> pts = {{1, 0}, {0, 2}};
    // The last two arguments are the slice count and the slice index. Index 0 applies neither
    // scale nor twist, so the comparison can be exact.
    EXPECT_EQ(slice_ring(r, pts, 4, 0), (std::vector<Vec3>{{1, 0, 0}, {0, 2, 0}}));
    const std::vector<Vec3> far = slice_ring(r, pts, 4, 4);
    // Scaling comes before turning: (1, 0) becomes (3, 0) and half a turn makes it (-3, 0). The
    // sine of pi is not exactly zero in doubles, hence the tolerance.
    expect_near(far[0], Vec3{-3, 0, 4}, 1e-14);
    expect_near(far[1], Vec3{0, -2, 4}, 1e-14);

    // Closing repeats the first point, and an empty list has none to repeat.
    EXPECT_TRUE(offset_polyline({}, {1, 0, 0}, true, 1).empty());
    const std::vector<Vec3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The offset is the direction times the factor, (0, 0, 2) x 0.5 = (0, 0, 1); the closed flag
    // adds the fourth point.
    EXPECT_EQ(offset_polyline(tri, {0, 0, 2}, true, 0.5),
              (std::vector<Vec3>{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}}));

    TriangleMesh m;
    // The three points lie on one line, so the cross product is zero and the normal falls back to
    // (0, 0, 1).
    push_flat_triangle(m, {0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(m.positions.size(), 3u);
    EXPECT_EQ(m.normals[0], (Vec3{0, 0, 1}));
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(ExtrusionMeshOps, PlanarCapsSkipShortHoles)
{
    const ExtrusionSolid r = straight_extrusion(square_profile(), 1);
    const std::vector<std::vector<Vec2>> rings = {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}};
    // The short hole stands between the two usable rings, so its points must be left out of the
    // vertex numbering too, or the indices of the last ring would shift.
    const std::vector<std::vector<Vec2>> with_short = {rings[0], {{2, 2}, {2.5, 2.5}}, rings[1]};
    TriangleMesh a, b;
    add_planar_cap(a, r, rings, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0);
    add_planar_cap(b, r, with_short, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0);
    EXPECT_EQ(a.positions.size(), 8u);
    // Eight points with one hole triangulate into 8 + 2 - 2 = 8 triangles.
    EXPECT_EQ(a.triangle_count(), 8u);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.indices, b.indices);
    for (const Vec3& n : a.normals) EXPECT_EQ(n, (Vec3{0, 0, -1}));
}

TEST(ExtrusionMeshOps, SliceCapWindings)
{
    const ExtrusionSolid r = straight_extrusion(square_profile(), 1);
    const std::vector<Vec2> pts = {{0, 0}, {1, 0}, {0, 1}};
    const std::vector<IndexTriple> tri = {{0, 1, 2}};
    for (const bool reverse : {false, true}) {
        for (const bool far : {false, true}) {
            TriangleMesh m;
            add_slice_cap(m, r, pts, tri, {0, 0, 1}, reverse, far, far ? 1.0 : 0.0);
            // The triangle is counter-clockwise seen from +z. The near cap faces -z and swaps two
            // indices; reverse swaps them once more, so near with reverse is back at 0, 1, 2. The
            // normal depends on far alone.
            const std::vector<std::uint32_t> expected = far == reverse ? std::vector<std::uint32_t>{0, 2, 1}
                                                                       : std::vector<std::uint32_t>{0, 1, 2};
            EXPECT_EQ(m.indices, expected);
            EXPECT_EQ(m.normals[0], (far ? Vec3{0, 0, 1} : Vec3{0, 0, -1}));
        }
    }
}

}  // namespace
}  // namespace morvalden
