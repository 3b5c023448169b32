/*
 * Checks how a model's size is chosen from its stored box, its polylines or sampled surfaces, and
 * how a setting string, passed directly or read from the environment, becomes a 0 or 1 byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "brep_tessellation/mesh_settings.h"
#include "support/brep_fixtures.h"

namespace morvalden {
namespace {

// The face's list is left empty, so there are no polylines to measure and the size has to come
// from the surface.
TrimmedBrep plane_face(Vec3 origin)
{
    TrimmedBrep b;
    b.surfaces.emplace_back(Surface{Surface::Plane{Frame{origin, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}});
    b.faces.push_back({0, {}, false});
    return b;
}

TEST(BrepModelSize, MeasuresTheBestSourceAtHand)
{
    TrimmedBrep boxed = test::box_brep({0, 0, 0}, {1, 1, 1});
    // Extents 0, 2 and 5 give 5, the largest; one zero extent does not make the box flat, and the
    // unit polylines would have given 1.
    boxed.bounding_box = BrepBox{{0, 0, 0}, {0, 2, 5}};
    EXPECT_EQ(brep_model_size(boxed), 5.0);

    // A flat stored box is ignored: the box's polylines are measured.
    TrimmedBrep flat_box = test::box_brep({0, 0, 0}, {3, 1, 2});
    flat_box.bounding_box = BrepBox{{1, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(brep_model_size(flat_box), 3.0);

    // Without polylines a plane is sampled over its domain.
    const double plane_size = brep_model_size(plane_face({0, 0, 0}));
    EXPECT_GT(plane_size, 0.0);
    EXPECT_TRUE(std::isfinite(plane_size));

    // With polylines, a cylinder reaching far beyond them is not sampled.
    TrimmedBrep with_cylinder = test::box_brep({0, 0, 0}, {2, 1, 1});
    with_cylinder.surfaces.emplace_back(Surface{Surface::Cylinder{Frame{{100, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 50.0}});
    EXPECT_EQ(brep_model_size(with_cylinder), 2.0);

    EXPECT_EQ(brep_model_size(TrimmedBrep{}), 0.0);
}

TEST(SimpleMeshByte, Table)
{
    struct Case {
        const char* value;
        int want;
    };
    // The text is not read as a number: "00" gives 1 although "0" gives 0.
    const Case cases[] = {
        {nullptr, 0}, {"", 0}, {"0", 0}, {"1", 1}, {"00", 1}, {"no", 1}, {"\xC3\xA9", 1},
        {"\xFF", 0},      // not UTF-8
        {"\xC0\x80", 0},  // an overlong encoding
    };
    for (const Case& c : cases) EXPECT_EQ(simple_mesh_byte(c.value), c.want) << (c.value ? c.value : "unset");

    // The environment is shared by the whole process, so the sequence ends with the variable
    // unset. The changing answers also show that each call sees the current value.
    ASSERT_EQ(setenv("MORVALDEN_SIMPLE_MESH", "yes", 1), 0);
    EXPECT_EQ(simple_mesh_from_environment(), 1);
    ASSERT_EQ(setenv("MORVALDEN_SIMPLE_MESH", "0", 1), 0);
    EXPECT_EQ(simple_mesh_from_environment(), 0);
    ASSERT_EQ(unsetenv("MORVALDEN_SIMPLE_MESH"), 0);
    EXPECT_EQ(simple_mesh_from_environment(), 0);
}

}  // namespace
}  // namespace morvalden
