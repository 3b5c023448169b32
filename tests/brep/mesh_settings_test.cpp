#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brep/trimmed_brep/mesh_settings.h"
#include "support/brep_fixtures.h"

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
    EXPECT_TRUE(std::isnan(chord_tolerance_from_quality(static_cast<float>(nan), 1.0)));
    EXPECT_TRUE(std::isnan(max_edge_length_from_quality(static_cast<float>(nan), 1.0)));
}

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

}  // namespace
}  // namespace morvalden
