#include <gtest/gtest.h>

#include <cmath>

#include "core/transform.h"
#include "support/expect_geometry.h"

namespace morvalden {
namespace {


bool same(const Transform& a, const Transform& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.translation == b.translation;
}

Transform rotation_z_90() { return {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {}}; }
Transform translation(Vec3 t) { return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t}; }

TEST(Transform, ComposeAppliesSecondFirstAndIdentityIsNeutral)
{
    const Transform r = rotation_z_90(), t = translation({5, 0, 0});
    EXPECT_TRUE(same(compose_transforms(Transform{}, r), r));
    EXPECT_TRUE(same(compose_transforms(r, Transform{}), r));
    const Vec3 p{1, 2, 3};
    expect_near(apply_point(compose_transforms(r, t), p), apply_point(r, apply_point(t, p)));
    // Not commutative: the rotation turns the translation only when it acts last.
    expect_near(compose_transforms(r, t).translation, {0, 5, 0});
    expect_near(compose_transforms(t, r).translation, {5, 0, 0});
}

TEST(Transform, PointsDirectionsAndNormals)
{
    const Transform t{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 1}};
    expect_near(apply_point(t, {1, 0, 0}), {3, 1, 1});
    expect_near(apply_direction(t, {1, 0, 0}), {2, 0, 0});
    expect_near(apply_normal(t, {0, 3, 0}), {0, 1, 0});
    const Transform flat{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {}};
    expect_near(apply_normal(flat, {0, 0, 1}), {0, 0, 1});  // zero image falls back
    EXPECT_EQ(transform_determinant(t), 8.0);
    EXPECT_EQ(transform_determinant(Transform{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}}), -1.0);
}

TEST(Transform, ColumnMajorMatrixHasUnitLastRow)
{
    const auto m = transform_to_column_major(Transform{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    const double expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << i;
}

TEST(FrameFromAxis, TableOfCases)
{
    const double h = std::sqrt(0.5);
    struct Case {
        Vec3 axis, ref, x, y, z;
    };
    const Case cases[] = {
        // A reference that is not perpendicular is projected.
        {{0, 0, 2}, {1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // Zero axis: z falls back to +z; the reference still fixes x.
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // No usable reference: auxiliary axes by the dominant component of z.
        {{0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{0, 1, 0}, {0, 3, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        // A tie between x and y takes the x branch (auxiliary (0, 1, 0)).
        {{1, 1, 0}, {0, 0, 0}, {0, 0, 1}, {h, -h, 0}, {h, h, 0}},
    };
    for (const Case& c : cases) {
        const Transform t = frame_from_axis_and_ref_direction(c.axis, c.ref, {7, 8, 9});
        expect_near(t.x, c.x);
        expect_near(t.y, c.y);
        expect_near(t.z, c.z);
        EXPECT_TRUE((t.translation == Vec3{7, 8, 9}));
    }
}

}  // namespace
}  // namespace morvalden
