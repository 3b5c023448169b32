// The display wire of an IGES face: which iso-lines are drawn, their windows
// on closed surfaces, and the faces that draw none.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "iges_reader/iges_face_isocurves.h"
#include "support/iges_fixtures.h"

namespace morvalden {
namespace {

using test::IgesFixture;

constexpr double kPi = std::numbers::pi;

// A cylinder of radius 1 and height 1 about z: u the angle over [0, 2 pi], v the height.
IgesSurface cylinder()
{
    IgesFixture f;
    const std::uint64_t axis = f.add(110, "0.,0.,0.,0.,0.,1.");
    const std::uint64_t line = f.add(110, "1.,0.,0.,1.,0.,1.");
    const std::uint64_t revolution = f.add(120, std::to_string(axis) + "," + std::to_string(line));
    const std::string text = f.text();
    auto decoded = decode_iges_text({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    const IgesFile& file = std::get<IgesFile>(decoded);
    return *iges_underlying_surface(file, *iges_entity_by_de(file, revolution), IgesConversionSettings{});
}

std::vector<Vec2> rectangle(double u0, double u1, double v0, double v1)
{
    return {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
}

bool on_cylinder(const std::vector<Vec3>& line)
{
    for (const Vec3& p : line) {
        if (std::fabs(std::hypot(p.x, p.y) - 1.0) > 1e-9 || p.z < -1e-12 || p.z > 1.0 + 1e-12) return false;
    }
    return true;
}

TEST(IgesFaceIsocurves, ClosedDirectionsDrawTwoLinesOpenOnesThree)
{
    const IgesSurface s = cylinder();
    const std::vector<std::vector<Vec3>> lines =
        trimmed_surface_isocurve_polylines(s, rectangle(0, 2 * kPi, 0, 1), {});
    // u = 0 and u = pi along the height; v = 0, 0.5 and 1 around.
    ASSERT_EQ(lines.size(), 5u);
    int straight = 0, round = 0;
    for (const std::vector<Vec3>& line : lines) {
        EXPECT_TRUE(on_cylinder(line));
        ASSERT_GE(line.size(), 2u);
        if (line.size() == 2) {
            ++straight;
            EXPECT_NEAR(distance(line.front(), line.back()), 1.0, 1e-9);
        } else {
            ++round;
            // Flattened to 6e-4 of the extent: the chords stay close to the circle.
            for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                const Vec3 m = (line[i] + line[i + 1]) * 0.5;
                EXPECT_LT(1.0 - std::hypot(m.x, m.y), 2 * 6e-4 * 2.0);
            }
        }
    }
    EXPECT_EQ(straight, 2);
    EXPECT_EQ(round, 3);
}

TEST(IgesFaceIsocurves, LinesOfAClosedSurfaceFollowALoopAcrossTheSeam)
{
    const IgesSurface s = cylinder();
    // The loop runs in u from 5.5 past 2 pi to 7: the line u = 0 belongs in it
    // as u = 2 pi, the window of one period from the loop's smallest u.
    const std::vector<std::vector<Vec3>> lines =
        trimmed_surface_isocurve_polylines(s, rectangle(5.5, 7.0, 0.2, 0.8), {});
    bool seam = false;
    for (const std::vector<Vec3>& line : lines) {
        EXPECT_TRUE(on_cylinder(line));
        bool all_at_zero = line.size() >= 2;
        for (const Vec3& p : line) all_at_zero = all_at_zero && std::fabs(p.y) < 1e-9 && p.x > 0.0;
        seam = seam || all_at_zero;
    }
    EXPECT_TRUE(seam);
    // A hole that covers the seam takes the line away again.
    const std::vector<UvLoop> holes{rectangle(6.1, 6.5, 0.1, 0.9)};
    for (const std::vector<Vec3>& line : trimmed_surface_isocurve_polylines(s, rectangle(5.5, 7.0, 0.2, 0.8), holes)) {
        bool all_at_zero = true;
        for (const Vec3& p : line) all_at_zero = all_at_zero && std::fabs(p.y) < 1e-9;
        EXPECT_FALSE(all_at_zero);
    }
}

TEST(IgesFaceIsocurves, FacesThatDrawNone)
{
    const IgesSurface plane{Surface{Surface::Plane{}}};
    EXPECT_TRUE(trimmed_surface_isocurve_polylines(plane, rectangle(0, 1, 0, 1), {}).empty());
    const std::vector<Vec2> two{{0, 0}, {1, 1}};
    EXPECT_TRUE(trimmed_surface_isocurve_polylines(cylinder(), two, {}).empty());
}

}  // namespace
}  // namespace morvalden
