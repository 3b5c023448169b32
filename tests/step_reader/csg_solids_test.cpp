// Constructive solids into meshes: booleans of primitives, half-spaces sized by
// the other operand, replicas (also mirrored), plane angles in degrees and the
// depth limit.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/mesh/mesh_analysis.h"
#include "step_reader/csg_solids.h"
#include "support/solid_checks.h"
#include "support/step_fixtures.h"

namespace morvalden {
namespace {

using test::StepText;

// Collects the instances of one file. Each helper adds its instances and returns the number of the
// last one, so calls can be nested: operands are written first and the number of the outer solid
// comes back.
struct CsgFile {
    StepText f;
    // Uses one length for all three sides, so a block is a cube reaching from its corner along the
    // placement's axes.
    std::uint64_t block(Vec3 corner, double s)
    {
        return f.add("BLOCK(''," + StepText::ref(f.placement(corner)) + "," + StepText::num(s) + "," +
                     StepText::num(s) + "," + StepText::num(s) + ")");
    }
    std::uint64_t sphere(Vec3 centre, double r)
    {
        return f.add("SPHERE(''," + StepText::num(r) + "," + StepText::ref(f.point(centre)) + ")");
    }
    std::uint64_t boolean(std::string_view op, std::uint64_t a, std::uint64_t b)
    {
        return f.add("BOOLEAN_RESULT(''," + std::string(op) + "," + StepText::ref(a) + "," + StepText::ref(b) + ")");
    }
    // The plane's normal is the axis of its placement and (1,0,0) is the reference direction, so
    // the normal passed in must not be parallel to x.
    std::uint64_t half_space(Vec3 origin, Vec3 normal, bool agreement)
    {
        const std::uint64_t plane = f.add("PLANE(''," + StepText::ref(f.placement(origin, normal, {1, 0, 0})) + ")");
        return f.add("HALF_SPACE_SOLID(''," + StepText::ref(plane) + "," + (agreement ? ".T." : ".F.") + ")");
    }
};

// Writes and binds the text anew on each call, so a test can go on adding instances and mesh
// several of them from one file. An empty result means that the solid could not be evaluated.
std::optional<TriangleMesh> mesh_of(const StepText& f, std::uint64_t id)
{
    const auto model = test::bound_step_model(f.file());
    return csg_item_mesh(*model, id);
}

Box3 box_of_mesh(const TriangleMesh& m) { return box_of(m.positions); }

TEST(CsgSolids, BlockMinusSphereIsClosedWithACavityWhateverTheOperatorSpelling)
{
    for (const char* op : {".DIFFERENCE.", ".difference."}) {
        CsgFile c;
        const std::uint64_t r = c.boolean(op, c.block({0, 0, 0}, 10), c.sphere({5, 5, 5}, 3));
        const std::optional<TriangleMesh> mesh = mesh_of(c.f, r);
        ASSERT_TRUE(mesh) << op;
        // Opposite triangles must share their edges for the mesh to count as closed. The cavity's
        // surface is a separate shell here, since the sphere of radius 3 about (5,5,5) lies wholly
        // inside the block.
        const test::SolidCheck check = test::check_solid(*mesh, 1e-9);
        EXPECT_TRUE(check.closed()) << op << " boundary " << check.boundary_edges;
        // The 48-facet sphere is a little smaller than the true one.
        const double sphere = 4.0 / 3.0 * std::numbers::pi * 27.0;
        // The exact result is 1000 - 113.1 = 886.9. The tolerance is 5 percent of the sphere,
        // about 5.7, which allows for its facets but not for a sphere that was ignored or added.
        EXPECT_NEAR(check.volume, 1000.0 - sphere, 0.05 * sphere) << op;
    }
    CsgFile c;
    // An unknown operator gives no mesh at all; it does not fall back to one of the operands.
    EXPECT_FALSE(mesh_of(c.f, c.boolean(".SUBTRACT.", c.block({0, 0, 0}, 10), c.sphere({5, 5, 5}, 3))));
}

TEST(CsgSolids, HalfSpaceIsSizedByTheFirstOperandOrByDefault)
{
    // Alone: a cube of side 2000 on the normal's side.
    CsgFile alone;
    const std::uint64_t h = alone.half_space({0, 0, 0}, {0, 0, 1}, true);
    const std::optional<TriangleMesh> a = mesh_of(alone.f, h);
    ASSERT_TRUE(a);
    EXPECT_NEAR(box_of_mesh(*a).extent().x, 2000.0, 1e-9);
    EXPECT_NEAR(box_of_mesh(*a).min.z, 0.0, 1e-9);

    // Against a block of side 10 whose centre lies 5 from the plane origin: side 2 x 4 x (5 + 10).
    CsgFile cut;
    const std::uint64_t block = cut.block({-5, -5, -5}, 10);
    const std::uint64_t plane = cut.half_space({0, 0, 5}, {0, 0, 1}, false);
    // The half-space is finite, so it has to reach past the block on every side. With the side of
    // 120 it does, and the intersection loses nothing.
    const std::uint64_t inter = cut.boolean(".INTERSECTION.", block, plane);
    const std::optional<TriangleMesh> kept = mesh_of(cut.f, inter);
    ASSERT_TRUE(kept);
    // .F.: the material lies below the plane, so the whole block stays.
    EXPECT_NEAR(test::check_solid(*kept).volume, 1000.0, 1e-6);

    CsgFile upper;
    const std::uint64_t b2 = upper.block({0, 0, 0}, 10);
    const std::uint64_t top = upper.half_space({0, 0, 4}, {0, 0, 1}, true);
    // What remains is 10 x 10 x 4 = 400, the part of the block below the plane at z = 4.
    const std::optional<TriangleMesh> slab = mesh_of(upper.f, upper.boolean(".DIFFERENCE.", b2, top));
    ASSERT_TRUE(slab);
    EXPECT_NEAR(test::check_solid(*slab).volume, 400.0, 1e-6);
    EXPECT_NEAR(box_of_mesh(*slab).max.z, 4.0, 1e-9);
}

// A first operand that gives no polygons leaves an empty box: the half-space
// then takes the default size instead of a size that is not a number.
TEST(CsgSolids, HalfSpaceAfterAnEmptyOperandTakesTheDefaultSize)
{
    CsgFile c;
    // A block of side 0 has no volume and serves as the empty operand.
    const std::uint64_t empty = c.block({0, 0, 0}, 0);
    const std::uint64_t h = c.half_space({0, 0, 0}, {0, 0, 1}, true);
    const std::optional<TriangleMesh> u = mesh_of(c.f, c.boolean(".UNION.", empty, h));
    ASSERT_TRUE(u);
    // Checked before the box is measured, because the extent of an empty mesh would say nothing
    // about the half-space.
    ASSERT_GT(u->triangle_count(), 0u);
    EXPECT_NEAR(box_of_mesh(*u).extent().x, 2000.0, 1e-9);
}

TEST(CsgSolids, ReplicaScalesAboutItsOriginAndStaysOutwardWhenMirrored)
{
    CsgFile c;
    const std::uint64_t block = c.block({0, 0, 0}, 1);
    const std::uint64_t origin = c.f.point({0, 0, 0});
    // Both axes given as $ leave the orientation unchanged, so this operator just scales by 2
    // about the origin. The volume of the unit block grows by 2^3 = 8.
    const std::uint64_t doubling =
        c.f.add("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$," + StepText::ref(origin) + ",2.,$)");
    const std::uint64_t twice = c.f.add("SOLID_REPLICA(''," + StepText::ref(block) + "," + StepText::ref(doubling) + ")");
    const std::uint64_t mx = c.f.direction({-1, 0, 0});
    const std::uint64_t my = c.f.direction({0, 1, 0});
    const std::uint64_t mz = c.f.direction({0, 0, 1});
    // The axes (-1,0,0), (0,1,0) and (0,0,1) form a left-handed set with determinant -1. Such a
    // map turns every triangle inside out unless its corner order is reversed.
    const std::uint64_t mirror = c.f.add("CARTESIAN_TRANSFORMATION_OPERATOR_3D('',''," + StepText::ref(mx) + "," +
                                         StepText::ref(my) + "," + StepText::ref(origin) + ",1.," + StepText::ref(mz) + ")");
    const std::uint64_t mirrored =
        c.f.add("SOLID_REPLICA(''," + StepText::ref(block) + "," + StepText::ref(mirror) + ")");
    // Without a local origin the whole operator is dropped, its scale of 2 included: the volume
    // expected below is 1 and not 8.
    const std::uint64_t no_point = c.f.add("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,$,2.,$)");
    const std::uint64_t unchanged =
        c.f.add("SOLID_REPLICA(''," + StepText::ref(block) + "," + StepText::ref(no_point) + ")");

    const std::optional<TriangleMesh> big = mesh_of(c.f, twice);
    ASSERT_TRUE(big);
    EXPECT_NEAR(test::check_solid(*big).volume, 8.0, 1e-9);

    const std::optional<TriangleMesh> m = mesh_of(c.f, mirrored);
    ASSERT_TRUE(m);
    const test::SolidCheck mc = test::check_solid(*m);
    EXPECT_TRUE(mc.closed());
    EXPECT_NEAR(mc.volume, 1.0, 1e-9);  // inside out would give -1
    // Volume alone could not tell the mirrored block from the original; its reach to x = -1 shows
    // that the mirroring took place.
    EXPECT_NEAR(box_of_mesh(*m).min.x, -1.0, 1e-12);

    const std::optional<TriangleMesh> same = mesh_of(c.f, unchanged);
    ASSERT_TRUE(same);
    EXPECT_NEAR(test::check_solid(*same).volume, 1.0, 1e-9);
}

// The semi-angle is a plane angle: in a degree file 5.7296 means 0.1 radians.
TEST(CsgSolids, ConeSemiAngleIsReadInTheFilesAngleUnit)
{
    for (bool degrees : {false, true}) {
        CsgFile c;
        // The context carries the angle unit, and the same cone is then written in that unit. Both
        // passes must therefore give the same shape.
        c.f.context(degrees);
        const std::uint64_t axis = c.f.add("AXIS1_PLACEMENT(''," + StepText::ref(c.f.point({0, 0, 0})) + "," +
                                           StepText::ref(c.f.direction({0, 0, 1})) + ")");
        const double angle = degrees ? 0.1 * 180.0 / std::numbers::pi : 0.1;
        // Height 10 and base radius 2, with the cone narrowing upwards from the axis point.
        const std::uint64_t cone = c.f.add("RIGHT_CIRCULAR_CONE(''," + StepText::ref(axis) + ",10.,2.," +
                                           StepText::num(angle) + ")");
        const std::optional<TriangleMesh> mesh = mesh_of(c.f, cone);
        ASSERT_TRUE(mesh);
        // Top radius 2 - tan(0.1) x 10 at height 10.
        double top = 0.0;
        // Takes the largest distance from the axis among the vertices at z = 10, so a vertex in
        // the middle of the cap would not disturb the result. The expected radius is 2 - 0.10033 x
        // 10 = 0.99665.
        for (const Vec3& p : mesh->positions)
            if (std::abs(p.z - 10.0) < 1e-9) top = std::max(top, std::hypot(p.x, p.y));
        EXPECT_NEAR(top, 2.0 - std::tan(0.1) * 10.0, 1e-6) << (degrees ? "degrees" : "radians");
    }
}

TEST(CsgSolids, TreesNestSixtyFourLevelsAndNoMore)
{
    // Tests both sides of the limit: with 64 wrappers the block is still reached, with 65 the
    // whole solid is refused and no partial mesh is returned.
    for (int levels : {64, 65}) {
        CsgFile c;
        std::uint64_t id = c.block({0, 0, 0}, 1);
        // Each CSG_SOLID adds one level above the block.
        for (int k = 0; k < levels; ++k) id = c.f.add("CSG_SOLID(''," + StepText::ref(id) + ")");
        EXPECT_EQ(mesh_of(c.f, id).has_value(), levels == 64) << levels;
    }
}

// A sub-tree named from both operands of every level would ask for 2^40
// evaluations; the evaluation stops instead.
TEST(CsgSolids, SharedSubTreesDoNotMultiplyTheWork)
{
    CsgFile c;
    std::uint64_t id = c.block({0, 0, 0}, 1);
    // Passing id twice makes each level refer to the one below from both sides. Forty levels stay
    // under the nesting limit of 64, so the refusal must come from a bound on the amount of work
    // and not on depth.
    for (int k = 0; k < 40; ++k) id = c.boolean(".UNION.", id, id);
    EXPECT_FALSE(mesh_of(c.f, id).has_value());
}

TEST(CsgSolids, PrimitivesWithMissingAttributesGiveNoMesh)
{
    CsgFile c;
    const std::uint64_t no_size = c.f.add("BLOCK(''," + StepText::ref(c.f.placement({0, 0, 0})) + ",1.,$,1.)");
    // The wedge is 2 x 1 x 1 with its last length unset. That length counts as 0, which makes the
    // section a triangle and the volume half of 2, while an unset side of a block gives no mesh.
    const std::uint64_t wedge = c.f.add("RIGHT_ANGULAR_WEDGE(''," + StepText::ref(c.f.placement({0, 0, 0})) +
                                        ",2.,1.,1.,$)");
    const std::uint64_t negative = c.f.add("RIGHT_ANGULAR_WEDGE(''," + StepText::ref(c.f.placement({0, 0, 0})) +
                                           ",-2.,1.,1.,0.5)");
    EXPECT_FALSE(mesh_of(c.f, no_size));
    const std::optional<TriangleMesh> w = mesh_of(c.f, wedge);
    ASSERT_TRUE(w);
    EXPECT_NEAR(test::check_solid(*w).volume, 1.0, 1e-9);  // ltx 0: half the box
    EXPECT_FALSE(mesh_of(c.f, negative));
}

}  // namespace
}  // namespace morvalden
