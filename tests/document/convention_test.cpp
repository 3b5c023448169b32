/*
 * Checks how a convention, meaning an axis mapping plus a unit and a handedness, is validated and
 * applied to meshes, curves and boxes. Each axis code says where a file axis points in the target,
 * and the scale is passed in separately by the caller. The tests cover which quantities scale,
 * when windings reverse, and the exact validation messages. The last test ties the presets to the
 * matrix that combines mapping and scale.
 */
#include <gtest/gtest.h>

#include <limits>

#include "document/converted/convention_conversion.h"
#include "support/fake_model.h"

namespace morvalden {
namespace {

// Codes 0 to 2 are X, Y and Z, 3 to 5 their negatives. They give the target direction of the
// file's x, y and z: with (0, 5, 1) the file's y goes to -Z and its z to Y, so (1, 2, 3) becomes
// (1, 3, -2), not (1, -3, 2).
Convention axes(std::uint8_t x, std::uint8_t y, std::uint8_t z, bool left_handed = false)
{
    // The true keeps the file's units, so the 1.0 before it is not used for scaling.
    return {1.0, x, y, z, true, left_handed};
}

TriangleMesh one_triangle()
{
    TriangleMesh m;
    // Three different coordinates make every swap or sign change of the axes visible in the
    // result.
    push_vertex(m, {1, 2, 3}, {0, 0, 1}, {0.5, 2});
    push_vertex(m, {0, 0, 0}, {1, 0, 0}, {1, 1});
    push_vertex(m, {0, 1, 0}, {0, 1, 0}, {0, 0});
    push_triangle_indices(m, 0, 1, 2);
    m.indices.push_back(1);  // a trailing incomplete triangle stays as it is
    return m;
}

// The winding reverses when exactly one of two things holds: the axis mapping mirrors, or the
// target is left-handed. Both together cancel out, as in the first row.
TEST(ConventionConversion, WindingFollowsMirrorAndHandedness)
{
    const struct {
        Convention c;
        std::vector<std::uint32_t> indices;
        Vec3 first;
    } cases[] = {
        {axes(0, 2, 1, true), {0, 1, 2, 1}, {1, 3, 2}},    // mirrors into a left-handed target: kept
        {axes(0, 2, 1, false), {0, 2, 1, 1}, {1, 3, 2}},   // mirrors into a right-handed target: reversed
        {axes(0, 1, 2, true), {0, 2, 1, 1}, {1, 2, 3}},    // no mirror into a left-handed target: reversed
        {axes(0, 4, 2, false), {0, 2, 1, 1}, {1, -2, 3}},  // NegY mirrors
        {axes(0, 5, 1, false), {0, 1, 2, 1}, {1, 3, -2}},  // a rotation
    };
    for (const auto& c : cases) {
        const TriangleMesh out = convert_mesh_by_convention(c.c, one_triangle(), 1.0);
        EXPECT_EQ(out.indices, c.indices);
        EXPECT_EQ(out.positions[0], c.first);
    }
}

TEST(ConventionConversion, ScaleAppliesToPointsAndWorldUvsOnly)
{
    TriangleMesh mesh = one_triangle();
    mesh.has_uvs = true;
    const TriangleMesh out = convert_mesh_by_convention(axes(0, 2, 1), mesh, 100.0);
    EXPECT_EQ(out.positions[0], (Vec3{100, 300, 200}));
    EXPECT_EQ(out.normals[0], (Vec3{0, 1, 0}));  // mapped, not scaled
    // With has_uvs set the coordinates are treated as lengths and scale along with the points, 0.5
    // * 100 = 50; with it cleared, below, they pass through unchanged.
    EXPECT_EQ(out.uvs[0], (Vec2{50, 200}));
    mesh.has_uvs = false;
    EXPECT_EQ(convert_mesh_by_convention(axes(0, 2, 1), mesh, 100.0).uvs[0], (Vec2{0.5, 2}));

    const CubicBezierSegment s{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, 1, 0.5, 0.25, 2};
    const CubicBezierSegment t = convert_bezier_by_convention(axes(3, 1, 2), s, 2.0);
    EXPECT_EQ(t.p0, (Vec3{-2, 0, 0}));
    EXPECT_EQ(t.p3, (Vec3{-2, 2, 2}));
    // Weights are ratios without a unit, so neither the mapping nor the factor of 2 touches them.
    EXPECT_EQ(t.w1, 0.5);
    EXPECT_EQ(t.w3, 2.0);
}

TEST(ConventionConversion, BoxesAreReorderedAfterMapping)
{
    Box3 box;
    box.min = {0, 0, 0};
    box.max = {1, 1, 1};
    // Negating y sends the old minimum to 0 and the old maximum to -100, so the two corners must
    // be sorted again per component.
    const Box3 out = convert_bounds_by_convention(axes(0, 4, 2), box, 100.0);
    EXPECT_EQ(out.min, (Vec3{0, -100, 0}));
    EXPECT_EQ(out.max, (Vec3{100, 0, 100}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    box.min = {nan, 0, 0};
    const Box3 with_nan = convert_bounds_by_convention(axes(0, 1, 2), box, 1.0);
    EXPECT_TRUE(std::isnan(with_nan.min.x));  // the mapped minimum corner's value is kept
    // The NaN spreads to the maximum although the file's max.x was 1, so a broken box does not
    // come out looking valid.
    EXPECT_TRUE(std::isnan(with_nan.max.x));
}

// The strings are compared in full, including the runs of spaces and the -0.0 that negated axes
// print. A units value of 0 passes when the file's units are kept, since it is then unused, and
// 5e-324 passes because it is still positive and finite.
TEST(Convention, ValidationMessages)
{
    const struct {
        Convention c;
        const char* message;  // null: valid
    } cases[] = {
        {axes(0, 1, 2), nullptr},
        {axes(0, 0, 2),
         "convention.x (X -> Vec3 { x: 1.0, y: 0.0, z: 0.0 }) and convention.y (X -> Vec3 { x: 1.0, y: 0.0, z: 0.0 }) are "
         "not orthogonal (dot = 1)"},
        {axes(0, 1, 3),
         "convention.x (X -> Vec3 { x: 1.0, y: 0.0, z: 0.0 }) and convention.z (NegX -> Vec3 { x: -1.0, y: -0.0, z: "
         "-0.0 }) are not orthogonal (dot = -1)"},
        {axes(2, 1, 5),
         "convention.x (Z -> Vec3 { x: 0.0, y: 0.0, z: 1.0 }) and convention.z (NegZ -> Vec3 { x: -0.0, y: -0.0, z: "
         "-1.0 }) are not orthogonal (dot = -1)"},
        {axes(0, 9, 2), "convention.y is 9, which names no axis; expected 0-5 (X, Y, Z, NegX, NegY, NegZ)"},
        {{0.0, 0, 1, 2, true, false}, nullptr},
        {{0.0, 0, 1, 2, false, false},
         "convention.units_per_metre is 0, which is not a positive finite number;                  this convention "
         "converts into the target's units and cannot use it"},
        {{std::numeric_limits<double>::infinity(), 0, 1, 2, false, false},
         "convention.units_per_metre is inf, which is not a positive finite number;                  this convention "
         "converts into the target's units and cannot use it"},
        {{5e-324, 0, 1, 2, false, false}, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> got = validate_convention(c.c);
        if (c.message)
            EXPECT_EQ(got, std::optional<std::string>(c.message));
        else
            EXPECT_EQ(got, std::nullopt);
    }
}

TEST(Convention, PresetsAndMatrix)
{
    EXPECT_EQ(preset_convention(0, false), (Convention{1.0, 0, 1, 2, true, false}));
    EXPECT_EQ(preset_convention(1, false), (Convention{100.0, 0, 4, 2, false, true}));
    EXPECT_EQ(preset_convention(3, true), (Convention{1.0, 0, 5, 1, true, false}));
    EXPECT_EQ(preset_convention(5, false), std::nullopt);

    // 0.001 metres per file unit times 100 units per metre gives the factor 0.1, and the file's y
    // axis also changes sign. The matrix is diagonal, so this check does not tell row order from
    // column order.
    const std::array<double, 16> m = convention_matrix(*preset_convention(1, false), 0.001);
    const std::array<double, 16> want = {0.1, 0, 0, 0, 0, -0.1, 0, 0, 0, 0, 0.1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(m[i], want[i]) << i;
    EXPECT_EQ(convention_matrix(*preset_convention(1, true), 0.001)[0], 1.0);  // file units: no scale
}

}  // namespace
}  // namespace morvalden
