#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brep_tessellation/grid/arc_length_map.h"
#include "support/fake_uv_surface.h"

namespace morvalden {
namespace {

constexpr double kPi = 3.14159265358979323846;

void expect_points(const std::vector<Vec2>& got, const std::vector<Vec2>& want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << i;
    }
}

TEST(MapUvToArcLengthSpace, OffOrEmpty)
{
    const test::FakeUvSurface plane = test::scaled_plane(1, 1);
    EXPECT_TRUE(map_uv_to_arc_length_space(plane, std::vector<Vec2>{{0, 0}, {1, 1}}, 3).empty());
    EXPECT_TRUE(map_uv_to_arc_length_space(plane, {}, 0).empty());
    EXPECT_EQ(plane.evaluations, 0u);
}

TEST(MapUvToArcLengthSpace, UniformScalesMeasureLength)
{
    const std::vector<Vec2> points{{1, 2}, {3, 2}, {3, 5}, {2, 4}};
    const test::FakeUvSurface stretched = test::scaled_plane(2, 3);
    expect_points(map_uv_to_arc_length_space(stretched, points, 0), {{0, 0}, {4, 0}, {4, 9}, {2, 6}}, 1e-12);
    EXPECT_EQ(stretched.evaluations, 54u);  // the statistics only

    // Points on one iso-line: the box is degenerate, the map is the identity about its corner.
    const test::FakeUvSurface plane = test::scaled_plane(2, 3);
    expect_points(map_uv_to_arc_length_space(plane, std::vector<Vec2>{{1, 2}, {3, 2}}, 0), {{0, 0}, {2, 0}}, 0);

    // A full turn of a cylinder: eight equal chords per iso-line over 2 pi.
    const double r = 2.0;
    const test::FakeUvSurface cylinder = test::angle_height_cylinder(r);
    const std::vector<Vec2> turn{{0, 0}, {2 * kPi, 0}, {2 * kPi, 1}};
    const double ku = 16 * r * std::sin(kPi / 8) / (2 * kPi);
    expect_points(map_uv_to_arc_length_space(cylinder, turn, 0), {{0, 0}, {2 * kPi * ku, 0}, {2 * kPi * ku, 1}}, 1e-12);
}

TEST(MapUvToArcLengthSpace, TablesForUnevenSurfaces)
{
    // A cone between radii 1 and 3: the u iso-lines differ in length, so the
    // tables are built; the box's upper corner maps to the last lines' lengths.
    const test::FakeUvSurface cone([](double u, double v) {
        const double radius = 1.0 + 2.0 * v;
        return Vec3{radius * std::cos(u), radius * std::sin(u), v};
    });
    const UvBox box{0, 0, kPi, 1};
    const std::vector<Vec2> points{{0, 0}, {kPi, 1}, {kPi / 2, 0.5}};
    const std::vector<Vec2> mapped = map_uv_to_arc_length_space(cone, points, 0);
    const LengthTable tu = uv_length_table(cone, IsoDirection::u, box);
    const LengthTable tv = uv_length_table(cone, IsoDirection::v, box);
    expect_points(mapped, {{0, 0}, {tu[32 * 33 + 32], tv[32 * 33 + 32]}, {tu[16 * 33 + 16], tv[16 * 33 + 16]}}, 1e-12);
    EXPECT_NEAR(tu[32 * 33 + 32], 3.0 * 32 * 2 * std::sin(kPi / 64), 1e-12);  // 32 chords of the radius-3 half circle
    EXPECT_NEAR(tv[32 * 33 + 32], std::sqrt(5.0), 1e-12);                       // a straight slant line
}

TEST(UvTableLookup, UpperEdgeUsesTheLastCell)
{
    LengthTable t{};
    for (std::size_t r = 0; r < 33; ++r) {
        for (std::size_t c = 0; c < 33; ++c) t[r * 33 + c] = 100.0 * r + c;
    }
    EXPECT_EQ(uv_table_lookup(t, 1.0, 1.0), 3232.0);
    EXPECT_EQ(uv_table_lookup(t, 0.5, 0.25), 816.0);  // row 8, column 16
    EXPECT_EQ(uv_table_lookup(t, -1.0, 0.0), -32.0);  // below the box: cell 0, extrapolated by its fraction
    EXPECT_TRUE(std::isnan(uv_table_lookup(t, std::nan(""), 0.0)));
}

}  // namespace
}  // namespace morvalden
