// The surfaces faces lie on: planes, surfaces of revolution and B-spline
// surfaces, their parameter rectangles, and points projected into them.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "iges_reader/iges_surfaces.h"
#include "support/iges_fixtures.h"

namespace morvalden {
namespace {

using test::IgesFixture;

// Checks which surface an entity gives and how points and parameters map between model space and
// that surface. Entities are written through a fixture, decoded by read_ok and converted by
// surface_of with default settings. Planes are checked by their frame, B-spline surfaces by the
// order of their control points and their domain loop, and revolutions by evaluating a point and
// projecting it back. Malformed entities must give an empty result, not an error.
constexpr double kPi = std::numbers::pi;

IgesFile read_ok(const IgesFixture& f)
{
    const std::string text = f.text();
    auto decoded = decode_iges_text({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (auto* error = std::get_if<std::string>(&decoded)) ADD_FAILURE() << *error;
    return std::move(std::get<IgesFile>(decoded));
}

std::optional<IgesSurface> surface_of(const IgesFile& file, std::uint64_t de)
{
    // The entity pointer is dereferenced unchecked, so the DE number has to exist in the file.
    return iges_underlying_surface(file, *iges_entity_by_de(file, de), IgesConversionSettings{});
}

// The reference points into s, so s must outlive it; do not pass a temporary. Any surface other
// than a plane breaks the unchecked access.
const Frame& plane_frame(const IgesSurface& s) { return std::get<Surface>(s.kind).as<Surface::Plane>()->frame; }

TEST(IgesSurfaces, PlanesTakeTheirFrameFromTheLeastAlignedAxis)
{
    IgesFixture f;
    const std::uint64_t z5 = f.add(108, "0.,0.,1.,5.");
    // The coefficients stand for 2x = 4, and the normal is not of unit length, so the origin has
    // to come out at x = 2, not 4.
    const std::uint64_t x2 = f.add(108, "2.,0.,0.,4.");
    const std::uint64_t missing = f.add(108, "0.,0.,1.");
    const std::uint64_t flat = f.add(108, "0.,0.,0.,1.");
    const std::uint64_t text = f.add(108, "0.,0.,1.,1HD");
    const IgesFile file = read_ok(f);

    const std::optional<IgesSurface> a = surface_of(file, z5);
    ASSERT_TRUE(a);
    // The normal crossed with the x axis gives the first axis (0, 1, 0), and the normal crossed
    // with that gives (-1, 0, 0).
    EXPECT_EQ(plane_frame(*a), (Frame{{0, 0, 5}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}));
    const std::optional<IgesSurface> b = surface_of(file, x2);
    ASSERT_TRUE(b);
    EXPECT_EQ(plane_frame(*b), (Frame{{2, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}}));
    for (std::uint64_t de : {missing, flat, text}) EXPECT_FALSE(surface_of(file, de)) << de;

    // Relative to the origin the point is (3, 4, 0), which lies 4 along the first axis and -3
    // along the second.
    EXPECT_EQ(project_point_to_iges_surface(*a, {3, 4, 5}), (Vec2{4, -3}));
    // A plane has no limits, so there is no rectangle to walk around.
    EXPECT_FALSE(iges_surface_domain_loop(*a));
}

TEST(IgesSurfaces, BSplineSurfacesStoreRowsAlongU)
{
    // Degree 3 by 1, 4 by 2 points listed with u running fastest: point k of
    // the file is (k, k, k).
    std::string p = "3,1,3,1,0,0,1,0,0,0.,0.,0.,0.,1.,1.,1.,1.,0.,0.,2.,2.";
    for (int k = 0; k < 8; ++k) p += ",1.";
    for (int k = 0; k < 8; ++k) p += "," + std::to_string(k) + "," + std::to_string(k) + "," + std::to_string(k);
    p += ",0.,1.,0.,2.";
    IgesFixture f;
    const std::uint64_t de = f.add(128, p);
    // The first 77 characters reach the end of the weights, so the control points are cut off.
    const std::uint64_t short_run = f.add(128, p.substr(0, 80));
    // Two points along u cannot carry degree 3, which needs at least four.
    const std::uint64_t too_high = f.add(128, "1,1,3,1,0,0,1,0,0,0.,0.,0.,0.,1.,1.,1.,1.");
    const IgesFile file = read_ok(f);

    const std::optional<NurbsSurface> s = iges_bspline_surface(*iges_entity_by_de(file, de));
    ASSERT_TRUE(s);
    // The file numbers point (i, j) as i + 4j, but storage uses 2i + j, so the two orders differ
    // from the second point on.
    EXPECT_EQ(s->count_u, 4u);
    EXPECT_EQ(s->count_v, 2u);
    EXPECT_EQ(s->control_points[1], (Vec3{4, 4, 4}));  // file point 5: (i, j) = (0, 1)
    EXPECT_EQ(s->control_points[2], (Vec3{1, 1, 1}));  // file point 2: (1, 0)
    EXPECT_FALSE(iges_bspline_surface(*iges_entity_by_de(file, short_run)));
    EXPECT_FALSE(iges_bspline_surface(*iges_entity_by_de(file, too_high)));

    // The parameter rectangle [0, 1] x [0, 2]: 24 points a side.
    const std::optional<std::vector<Vec2>> loop = iges_surface_domain_loop(*surface_of(file, de));
    ASSERT_TRUE(loop);
    // Each side begins at its corner and leaves out its end, so corners fall at 0, 24, 48 and 72
    // and the first point is not repeated.
    ASSERT_EQ(loop->size(), 96u);
    EXPECT_EQ((*loop)[0], (Vec2{0, 0}));
    EXPECT_EQ((*loop)[24], (Vec2{1, 0}));
    EXPECT_EQ((*loop)[48], (Vec2{1, 2}));
    EXPECT_EQ((*loop)[72], (Vec2{0, 2}));
    EXPECT_FALSE(project_point_to_iges_surface(*surface_of(file, de), {0, 0, 0}));
}

TEST(IgesSurfaces, RevolutionsAndTheirProjection)
{
    IgesFixture f;
    const std::uint64_t axis = f.add(110, "0.,0.,0.,0.,0.,1.");
    const std::uint64_t generatrix = f.add(110, "1.,0.,0.,1.,0.,2.");
    // Without angles the surface makes a full turn; the next one runs from 0.5 to 1.5.
    const std::uint64_t whole = f.add(120, std::to_string(axis) + "," + std::to_string(generatrix));
    const std::uint64_t part = f.add(120, std::to_string(axis) + "," + std::to_string(generatrix) + ",0.5,1.5");
    const std::uint64_t no_axis = f.add(120, "0," + std::to_string(generatrix));
    const std::uint64_t one_pointer = f.add(120, std::to_string(axis));
    const IgesFile file = read_ok(f);

    const std::optional<IgesSurface> s = surface_of(file, whole);
    ASSERT_TRUE(s);
    const auto& r = std::get<IgesRevolution>(s->kind);
    EXPECT_EQ(r.generatrix_parameters, (std::vector<double>{0, 1}));
    // Pairs hold the height along the axis, then the distance from it.
    EXPECT_EQ(r.profile, (std::vector<Vec2>{{0, 1}, {2, 1}}));
    const SurfaceDomain d = surface_domain(s->surface());
    EXPECT_EQ(d.u0, 0.0);
    EXPECT_EQ(d.u1, 2 * kPi);
    EXPECT_EQ(d.v1, 1.0);
    // The surface at (pi / 2, 0.5) turns the generatrix's middle right-handed about z.
    const Vec3 q = evaluate_surface_point(s->surface(), kPi / 2, 0.5);
    EXPECT_NEAR(distance(q, {0, 1, 1}), 0.0, 1e-12);

    const std::optional<Vec2> left = project_point_to_iges_surface(*s, {0, 1, 1});
    ASSERT_TRUE(left);
    EXPECT_NEAR(left->x, kPi / 2, 1e-12);
    EXPECT_NEAR(left->y, 0.5, 1e-12);
    // Angles below the x axis come out negative rather than between 0 and 2 pi. The point also
    // lies 3 from the axis, off the surface, yet still projects.
    EXPECT_NEAR(project_point_to_iges_surface(*s, {0, -3, 2})->x, -kPi / 2, 1e-12);
    // On the axis no angle is defined and 0 is given; height 0.5 of 2 makes the second parameter
    // 0.25.
    EXPECT_EQ(project_point_to_iges_surface(*s, {0, 0, 0.5}), (Vec2{0, 0.25}));

    EXPECT_EQ(surface_domain(surface_of(file, part)->surface()).u1, 1.5);
    EXPECT_FALSE(surface_of(file, no_axis));
    EXPECT_FALSE(surface_of(file, one_pointer));
}

}  // namespace
}  // namespace morvalden
