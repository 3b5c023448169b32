/*
 * Checks cutting convex solids out of a convex host mesh, and the plane extraction that tells
 * whether a mesh is convex. Both calls give an empty optional for a mesh they decline, so tests
 * assert the result before dereferencing it. Results are judged by volume, wall area and facing
 * rather than by an expected triangle list, so a different triangulation of the same solid still
 * passes. The centroid helper and the opening check carry that geometric reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "brep_model/clip/convex_cutters.h"
#include "core/error.h"
#include "core/mesh/mesh_analysis.h"
#include "support/solid_fixtures.h"

namespace morvalden {
namespace {

using fixtures::box_mesh;
using fixtures::face_normal;

// The inner corner at (1, 1) is what makes a prism on this outline non-convex.
const std::vector<Vec2> kLShape{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}};

Vec3 centroid(const TriangleMesh& m, std::size_t t)
{
    // The mean of the corners lies inside its triangle, so one point tells which region of the
    // solid a triangle belongs to.
    const auto c = triangle_corner_positions(m, t);
    return (c[0] + c[1] + c[2]) / 3.0;
}

TEST(ConvexMeshPlanes, DistinctPlanesOfAConvexMesh)
{
    const TriangleMesh box = box_mesh({0, 0, 0}, {2, 3, 4});
    const auto planes = convex_mesh_planes(box);
    ASSERT_TRUE(planes);
    EXPECT_EQ(planes->size(), 6u);  // two coplanar triangles per side share a plane
    for (const FacePlane& p : *planes) EXPECT_NEAR(length(p.normal), 1.0, 1e-15);

    EXPECT_FALSE(convex_mesh_planes(fixtures::prism_mesh(kLShape, 0, 1)));
    TriangleMesh inside_out = box;
    // Flipping reverses the facing, so the box's own vertices then lie in front of its planes
    // instead of behind them.
    flip_mesh(inside_out);
    EXPECT_FALSE(convex_mesh_planes(inside_out));
    EXPECT_FALSE(convex_mesh_planes(TriangleMesh{}));

    TriangleMesh bad = box;
    // The vertex count is the first index out of range. Broken indices throw, whereas a
    // well-formed mesh that is merely not convex gives no value.
    bad.indices[4] = static_cast<std::uint32_t>(bad.positions.size());
    EXPECT_THROW(convex_mesh_planes(bad), InternalError);
}

TEST(SubtractConvexCutters, DeclinesWhatIsNotAConvexSolid)
{
    const TriangleMesh box = box_mesh({0, 0, 0}, {10, 10, 1});
    const TriangleMesh cutter = box_mesh({4, 3, -1}, {6, 7, 2});
    TriangleMesh inside_out = cutter;
    flip_mesh(inside_out);
    TriangleMesh sheet;  // one flat quad: convex, but it bounds no volume
    sheet.positions = {{4, 3, 0.5}, {6, 3, 0.5}, {6, 7, 0.5}, {4, 7, 0.5}};
    sheet.indices = {0, 1, 2, 0, 2, 3};
    TriangleMesh degenerate;
    // The first two corners coincide, so the triangle has no area and no normal to build a plane
    // from.
    degenerate.positions = {{4, 3, 0}, {4, 3, 0}, {5, 3, 0}};
    degenerate.indices = {0, 1, 2};

    const TriangleMesh l_block = fixtures::prism_mesh(kLShape, 0, 1);
    EXPECT_FALSE(subtract_convex_cutter_from_mesh(l_block, std::vector<TriangleMesh>{cutter}));
    EXPECT_FALSE(subtract_convex_cutter_from_mesh(sheet, std::vector<TriangleMesh>{cutter}));
    for (const TriangleMesh& bad : {inside_out, l_block, sheet, degenerate}) {
        // The valid cutter comes first, so one bad entry later in the list must decline the whole
        // call and not yield a partly cut host.
        EXPECT_FALSE(subtract_convex_cutter_from_mesh(box, std::vector<TriangleMesh>{cutter, bad}));
    }

    // No cutters: a copy of the host, convex or not.
    const auto copy = subtract_convex_cutter_from_mesh(l_block, {});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->positions, l_block.positions);
    EXPECT_EQ(copy->indices, l_block.indices);
}

TEST(SubtractConvexCutters, CutterMissingTheHostChangesNothing)
{
    const TriangleMesh host = box_mesh({0, 0, 0}, {1, 1, 1});
    const auto r = subtract_convex_cutter_from_mesh(host, std::vector<TriangleMesh>{box_mesh({3, 3, 3}, {4, 4, 4})});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->triangle_count(), host.triangle_count());
    // Nothing is shared between triangles in the result: the 12 triangles of the box come back
    // with 36 positions.
    EXPECT_EQ(r->positions.size(), 3 * host.triangle_count());  // vertices of their own
    EXPECT_NEAR(mesh_volume(*r), 1.0, 1e-12);
}

// A slab [0, 10] x [0, 10] x [0, 1] with a 2 x 4 opening through it.
struct OpeningCase {
    const char* name;
    TriangleMesh cutter;
};

void expect_rectangular_opening(const TriangleMesh& r, const char* name)
{
    // The slab holds 10 x 10 x 1 = 100 and the opening takes 2 x 4 x 1 = 8.
    EXPECT_NEAR(mesh_volume(r), 100.0 - 8.0, 1e-3) << name;
    double wall_area = 0.0;
    for (std::size_t t = 0; t < r.triangle_count(); ++t) {
        const Vec3 c = centroid(r, t);
        // This normal is not unit length: its length is twice the triangle's area, which the
        // scaled tolerance and the area sum below rely on.
        const Vec3 f = face_normal(r, t);
        EXPECT_GE(c.z, 0.0) << name;  // the cutter's end faces add nothing
        EXPECT_LE(c.z, 1.0) << name;
        // Wall centroids lie right on the planes x = 4, x = 6, y = 3 or y = 7, so the rectangle is
        // widened by 1e-3 to take them in despite rounding.
        const bool in_opening = c.x > 4 - 1e-3 && c.x < 6 + 1e-3 && c.y > 3 - 1e-3 && c.y < 7 + 1e-3;
        if (!in_opening) continue;
        // Only walls remain in the opening, and they face into it.
        EXPECT_LT(std::abs(f.z), 1e-9 * length(f)) << name;
        // The opening's axis passes through (5, 5). A wall at x = 4 must therefore have a normal
        // towards +x, out of the remaining material.
        EXPECT_GT(dot(f, Vec3{5, 5, c.z} - c), 0.0) << name;
        if (r.normals.size() == r.positions.size()) {
            EXPECT_GT(dot(r.normals[r.indices[3 * t]], f), 0.0) << name;
        }
        wall_area += 0.5 * length(f);
    }
    // The rim is 2 * (2 + 4) = 12 long and the slab 1 thick. A missing or doubled wall triangle
    // would change this sum even where each facing test passes.
    EXPECT_NEAR(wall_area, 12.0, 1e-3) << name;
}

TEST(SubtractConvexCutters, BoxThroughASlabLeavesAnOpeningWithInwardWalls)
{
    const TriangleMesh slab = box_mesh({0, 0, 0}, {10, 10, 1}, 1);
    const OpeningCase cases[] = {
        {"through", box_mesh({4, 3, -1}, {6, 7, 2}, 1)},
        {"flush with both faces", box_mesh({4, 3, 0}, {6, 7, 1}, 1)},
        {"flush, no cutter normals", [] {
             // Here the host has normals and the cutter has none, yet the result must still carry
             // one normal per vertex, walls included.
             TriangleMesh m = box_mesh({4, 3, 0}, {6, 7, 1}, 1);
             m.normals.clear();
             return m;
         }()},
    };
    for (const OpeningCase& c : cases) {
        const auto r = subtract_convex_cutter_from_mesh(slab, std::vector<TriangleMesh>{c.cutter});
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->normals.size(), r->positions.size()) << c.name;
        expect_rectangular_opening(*r, c.name);
    }

    // A host without normals gives a result without normals, walls included.
    TriangleMesh bare = slab;
    bare.normals.clear();
    const auto r = subtract_convex_cutter_from_mesh(bare, std::vector<TriangleMesh>{cases[0].cutter});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->normals.empty());
    // Dropping the normals must not drop the other attribute: texture coordinates still match the
    // positions one to one.
    EXPECT_EQ(r->uvs.size(), r->positions.size());
    expect_rectangular_opening(*r, "host without normals");
}

TEST(SubtractConvexCutters, TwoOpeningsAndASwallowedHost)
{
    const TriangleMesh slab = box_mesh({0, 0, 0}, {10, 10, 1});
    const std::vector<TriangleMesh> two{box_mesh({1, 1, -1}, {3, 3, 2}), box_mesh({6, 5, -1}, {9, 6, 2})};
    const auto r = subtract_convex_cutter_from_mesh(slab, two);
    ASSERT_TRUE(r);
    // The openings are apart from each other, so their volumes 2 x 2 x 1 = 4 and 3 x 1 x 1 = 3
    // simply add up.
    EXPECT_NEAR(mesh_volume(*r), 100.0 - 4.0 - 3.0, 1e-3);

    const TriangleMesh small = box_mesh({0, 0, 0}, {1, 1, 1});
    // The first box encloses the unit cube with a margin of 1 on every side. The second passes
    // through it from below to above.
    const std::vector<TriangleMesh> swallowing{box_mesh({-1, -1, -1}, {2, 2, 2}), box_mesh({0.2, 0.2, -1}, {0.8, 0.8, 2})};
    const auto gone = subtract_convex_cutter_from_mesh(small, swallowing);
    ASSERT_TRUE(gone);
    // The first cutter takes everything; the second's walls inside the host remain.
    EXPECT_GT(gone->triangle_count(), 0u);
    for (std::size_t t = 0; t < gone->triangle_count(); ++t) {
        const Vec3 c = centroid(*gone, t);
        // A zero z component admits only upright walls, so a leftover top or bottom of the host
        // would fail here.
        EXPECT_LT(std::abs(face_normal(*gone, t).z), 1e-12);
        // The second cutter's walls stand at 0.2 and 0.8. The margin of 0.01 allows for rounding
        // but still excludes the host's own sides at 0 and 1.
        EXPECT_TRUE(c.x > 0.19 && c.x < 0.81 && c.y > 0.19 && c.y < 0.81);
    }
}

}  // namespace
}  // namespace morvalden
