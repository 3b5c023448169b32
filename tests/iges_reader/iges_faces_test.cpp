// Trimmed and bounded surfaces as faces with loops in parameter space, their
// one-face B-reps, and what a surface node hands out: mesh, estimate, B-rep.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/bounds.h"
#include "core/mesh_quality.h"
#include "iges_reader/iges_face_brep.h"
#include "iges_reader/iges_faces.h"
#include "support/iges_fixtures.h"

namespace morvalden {
namespace {

using test::IgesFixture;
using test::IgesFixtureEntity;

// Checks how surface entities become faces, B-reps and meshes. The fixture returns a DE number for
// each added entity, and later parameter strings use that number as a pointer, so an entity has to
// be added before those that refer to it. The finished text is decoded by read_ok, and at() picks
// the entity to convert. The face tests compare loops in parameter space, the B-rep test starts
// from a hand-built face, and the node tests run mesh, estimate and B-rep on the same entities so
// that their results can be compared.
constexpr double kPi = std::numbers::pi;

// ADD_FAILURE records a decoding error without leaving the function. std::get then throws
// std::bad_variant_access, and that ends the test.
IgesFile read_ok(const IgesFixture& f)
{
    const std::string text = f.text();
    auto decoded = decode_iges_text({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (auto* error = std::get_if<std::string>(&decoded)) ADD_FAILURE() << *error;
    return std::move(std::get<IgesFile>(decoded));
}

// The lookup gives null for an absent DE number and the result is dereferenced unchecked, so pass
// only numbers the fixture returned for this same file.
const IgesEntity& at(const IgesFile& file, std::uint64_t de) { return *iges_entity_by_de(file, de); }
std::string n(std::uint64_t v) { return std::to_string(v); }

// A bilinear patch over [0, 2] x [0, 1] in z = 0, u along x and v along y.
const std::string kPatch =
    "1,1,1,1,0,0,1,0,0,0.,0.,2.,2.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,2.,0.,0.,0.,1.,0.,2.,1.,0.,0.,2.,0.,1.";

// A closed square polyline of side s at the origin, corner first.
std::string square(double s)
{
    const std::string v = std::to_string(s);
    // After the leading 1 come the count of five points and their shared z of 0. The fifth pair
    // repeats the first, which closes the polyline.
    return "1,5,0.,0.,0.," + v + ",0.," + v + "," + v + ",0.," + v + ",0.,0.";
}

TEST(IgesFaces, TrimmedSurfacesOnBSplinesAndPlanes)
{
    IgesFixture f;
    // The patch's knots match its corners, so parameter (u, v) is the model point (u, v, 0) and
    // expected loops can be read directly as x and y.
    const std::uint64_t patch = f.add(128, kPatch);
    const std::uint64_t plane = f.add(108, "0.,0.,1.,0.");
    // Pointer 0 in the outer boundary's place stands for the surface's own limits. The patch has a
    // parameter rectangle to offer; the unbounded plane below has none, so its conversion gives
    // nothing.
    const std::uint64_t whole = f.add(144, n(patch) + ",1,0,0");
    const std::uint64_t on_plane = f.add(144, n(plane) + ",1,0,0");
    // A curve on the plane whose parameter-space line has two points only:
    // its model-space square is projected instead.
    IgesFixtureEntity pairs;
    pairs.type = 106;
    pairs.form = 63;
    pairs.parameters = square(1.0);
    const std::uint64_t model_square = f.add(pairs);
    const std::uint64_t two_points = f.add(110, "0.,0.,0.,1.,1.,0.");
    const std::uint64_t curve = f.add(142, "0," + n(plane) + "," + n(two_points) + "," + n(model_square) + ",0");
    const std::uint64_t trimmed_plane = f.add(144, n(plane) + ",1,0," + n(curve));
    // On a B-spline surface a model-space curve cannot be projected.
    const std::uint64_t curve_on_patch = f.add(142, "0," + n(patch) + ",0," + n(model_square) + ",0");
    const std::uint64_t refused = f.add(144, n(patch) + ",1,0," + n(curve_on_patch));
    const IgesFile file = read_ok(f);
    const IgesConversionSettings settings;

    const std::optional<IgesFace> a = iges_trimmed_surface_face(file, at(file, whole), settings);
    ASSERT_TRUE(a);
    // Four sides of the parameter rectangle with 24 points each.
    EXPECT_EQ(a->outer.size(), 96u);
    EXPECT_TRUE(a->holes.empty());
    EXPECT_TRUE(iges_face_covers_whole_surface(*a));
    EXPECT_FALSE(iges_trimmed_surface_face(file, at(file, on_plane), settings));

    // Projection measures along the plane's own axes, so the loop is not the square's x and y:
    // model corner (1, 0) becomes (0, -1) and corner (1, 1) becomes (1, -1).
    const std::optional<IgesFace> b = iges_trimmed_surface_face(file, at(file, trimmed_plane), settings);
    ASSERT_TRUE(b);
    // The plane z = 0 has x axis (0, 1, 0) and y axis (-1, 0, 0).
    EXPECT_EQ(b->outer, (UvLoop{{0, 0}, {0, -1}, {1, -1}, {1, 0}, {0, 0}}));
    EXPECT_FALSE(iges_face_covers_whole_surface(*b));
    // With no parameter-space curve and no projection to replace it, the whole face is refused
    // instead of coming out untrimmed.
    EXPECT_FALSE(iges_trimmed_surface_face(file, at(file, refused), settings));
}

TEST(IgesFaces, HolesAndBoundedSurfaces)
{
    IgesFixture f;
    const std::uint64_t patch = f.add(128, kPatch);
    // Four corners without a repeat of the first; the converter keeps such a loop at four points.
    const std::uint64_t hole = f.add(106, "1,4,0.,0.5,0.25,0.7,0.25,0.7,0.75,0.5,0.75");
    const std::uint64_t outline = f.add(106, "1,4,0.,0.1,0.1,1.9,0.1,1.9,0.9,0.1,0.9");
    // Holes counted past the end, a zero and an unknown pointer among them;
    // a hole count so large that adding it to the first position overflows.
    const std::uint64_t trimmed = f.add(144, n(patch) + ",1,99,0," + n(hole) + ",0,777," + n(hole));
    const std::uint64_t huge = f.add(144, n(patch) + ",1,9223372036854775807,0," + n(hole));
    // A boundary entity holding each loop as one model-space-less curve.
    const auto boundary = [&](std::uint64_t uv) {
        // The values after the surface read: one curve, model-space pointer 0, sense 1, one
        // parameter-space curve, then its pointer.
        return f.add(141, "1,1," + n(patch) + ",1,0,1,1," + n(uv));
    };
    const std::uint64_t small_first = boundary(hole);
    const std::uint64_t outline_second = boundary(outline);
    // The small loop is listed first on purpose. The outline measures 1.8 by 0.8 against 0.2 by
    // 0.5, and it has to become the outer loop whatever the order.
    const std::uint64_t bounded = f.add(143, "1," + n(patch) + ",2," + n(small_first) + "," + n(outline_second));
    // Both the curve count and the count of parameter-space curves are the largest signed 64-bit
    // value, so reading has to stop at the values really present.
    const std::uint64_t overflowing = f.add(141, "1,1," + n(patch) + ",9223372036854775807,0,1,9223372036854775807," + n(outline));
    const std::uint64_t bounded_overflow = f.add(143, "1," + n(patch) + ",9223372036854775807," + n(overflowing));
    // The only boundary pointer is 0. Unlike a trimmed surface with a zero outer pointer, a
    // bounded surface does not fall back to the full parameter rectangle.
    const std::uint64_t no_loops = f.add(143, "1," + n(patch) + ",1,0");
    const IgesFile file = read_ok(f);
    const IgesConversionSettings settings;

    const std::optional<IgesFace> t = iges_trimmed_surface_face(file, at(file, trimmed), settings);
    ASSERT_TRUE(t);
    // Four entries are present: the hole, 0, 777 and the hole again. The two bad pointers are
    // skipped and the repeat is kept, which leaves two.
    EXPECT_EQ(t->holes.size(), 2u);
    EXPECT_EQ(t->holes.at(0).size(), 4u);
    const std::optional<IgesFace> h = iges_trimmed_surface_face(file, at(file, huge), settings);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->holes.size(), 1u);

    const std::optional<IgesFace> b = iges_bounded_surface_face(file, at(file, bounded), settings);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->outer, (UvLoop{{0.1, 0.1}, {1.9, 0.1}, {1.9, 0.9}, {0.1, 0.9}}));
    ASSERT_EQ(b->holes.size(), 1u);
    EXPECT_EQ(b->holes[0].front(), (Vec2{0.5, 0.25}));
    const std::optional<IgesFace> o = iges_bounded_surface_face(file, at(file, bounded_overflow), settings);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->outer.size(), 4u);
    EXPECT_FALSE(iges_bounded_surface_face(file, at(file, no_loops), settings));
}

TEST(IgesFaces, AnglesOnARevolutionAreMadeContinuous)
{
    UvLoop loop{{3.0, 0.0}, {3.1, 0.5}, {-3.1, 1.0}, {-3.0 + 4 * kPi, 1.0}};
    // Angles are shifted in place by whole turns towards the angle before, as already shifted:
    // -3.1 goes up one turn to about 3.183, and -3.0 + 4 pi comes down one turn to about 3.283.
    make_iges_angles_continuous(loop);
    // Compared exactly, because an angle already close to its predecessor must not pick up
    // rounding from a needless shift.
    EXPECT_EQ(loop[1].x, 3.1);
    EXPECT_NEAR(loop[2].x, 2 * kPi - 3.1, 1e-12);
    EXPECT_NEAR(loop[3].x, 2 * kPi - 3.0, 1e-12);
}

TEST(IgesFaces, FaceToBrepKeepsHolesWhenTheOuterLoopIsDropped)
{
    IgesFace face;
    face.surface = IgesSurface{Surface{Surface::Plane{}}};
    // Two points enclose no area, so this loop is dropped, as is the second hole below. The
    // five-point hole survives and stays marked as a hole; it is not promoted to outer loop.
    face.outer = {{0, 0}, {1, 0}};
    face.holes = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}}, {{0, 0}, {1, 1}}};
    const std::optional<IgesFaceBrep> b = iges_face_to_brep(face, 0.001, 10.0);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->brep.loops.size(), 1u);
    EXPECT_TRUE(b->brep.loops[0].is_hole);
    // The loop's five points are numbered 0 to 4, and the curve parameter ends at the last of
    // them.
    EXPECT_EQ(b->brep.coedges[0].pcurve_t1, 4.0);
    EXPECT_EQ(b->brep.faces.size(), 1u);
    // The relative tolerance scales with the last argument: 0.001 times 10 gives 0.01.
    EXPECT_EQ(b->chord_tolerance, 0.01);
    EXPECT_EQ(b->max_edge_length, max_edge_length_from_quality(0.3f, 10.0));
    face.holes.clear();
    EXPECT_FALSE(iges_face_to_brep(face, 0.001, 10.0));
}

double mesh_area(const TriangleMesh& m)
{
    double a = 0.0;
    // Adding to t keeps the test valid for an empty mesh, where size() - 2 would wrap around. The
    // area uses lengths only, so reversed triangles go unnoticed here and need the winding check
    // below.
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3 p = m.positions[m.indices[t]], q = m.positions[m.indices[t + 1]], r = m.positions[m.indices[t + 2]];
        a += 0.5 * length(cross(q - p, r - p));
    }
    return a;
}

// Every triangle faces the way its corners' normals point.
void expect_windings_follow_normals(const TriangleMesh& m)
{
    // Guards the normal lookups in the loop. A fatal assertion returns from this helper only, and
    // the calling test carries on.
    ASSERT_EQ(m.normals.size(), m.positions.size());
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3 p = m.positions[m.indices[t]], q = m.positions[m.indices[t + 1]], r = m.positions[m.indices[t + 2]];
        const Vec3 normal = m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]];
        // The comparison is strict, so a triangle of zero area fails as well as a reversed one.
        EXPECT_GT(dot(cross(q - p, r - p), normal), 0.0) << t / 3;
    }
}

TEST(IgesSurfaceNodes, MeshesEstimatesAndBreps)
{
    IgesFixture f;
    // The second digit pair marks the patch as dependent, so the faces built on it are nodes but
    // the patch is not. The same patch with default status, next, is a node by itself.
    const std::uint64_t patch = f.add(128, kPatch, "00010000");
    const std::uint64_t free_patch = f.add(128, kPatch);
    const std::uint64_t hole = f.add(106, "1,4,0.,0.5,0.25,0.7,0.25,0.7,0.75,0.5,0.75", "00010000");
    const std::uint64_t whole = f.add(144, n(patch) + ",1,0,0");
    const std::uint64_t holed = f.add(144, n(patch) + ",1,1,0," + n(hole));
    const std::uint64_t blanked = f.add(144, n(patch) + ",1,0,0", "01000000");
    const std::uint64_t dependent = f.add(144, n(patch) + ",1,0,0", "00010000");
    const std::uint64_t annotation = f.add(144, n(patch) + ",1,0,0", "00000100");
    const IgesFile file = read_ok(f);
    const IgesConversionSettings settings;

    for (std::uint64_t de : {free_patch, whole, holed, blanked}) {
        SCOPED_TRACE(de);
        const std::optional<TriangleMesh> m = iges_surface_node_mesh(file, at(file, de), settings);
        ASSERT_TRUE(m);
        // The hole is 0.2 by 0.5, so the holed face covers 2.0 - 0.1 = 1.9.
        EXPECT_NEAR(mesh_area(*m), de == holed ? 2.0 - 0.2 * 0.5 : 2.0, 1e-9);
        expect_windings_follow_normals(*m);
        const std::optional<std::uint64_t> estimate = iges_surface_node_triangle_estimate(file, at(file, de), settings);
        ASSERT_TRUE(estimate);
        // Grids are counted exactly; the tessellation is estimated.
        if (de != holed) {
            EXPECT_EQ(*estimate, m->triangle_count());
        }
        const std::optional<TrimmedBrep> b = iges_surface_node_brep(file, at(file, de), settings);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->faces.size(), 1u);
        EXPECT_EQ(b->loops.size(), de == holed ? 2u : 1u);
    }
    // A dependent status or an annotation use flag keeps an entity from being a node, and all
    // three functions must agree on that. Blanked faces, by contrast, are converted in the loop
    // above.
    for (std::uint64_t de : {patch, dependent, annotation, hole}) {
        EXPECT_FALSE(iges_surface_node_mesh(file, at(file, de), settings)) << de;
        EXPECT_FALSE(iges_surface_node_triangle_estimate(file, at(file, de), settings)) << de;
        EXPECT_FALSE(iges_surface_node_brep(file, at(file, de), settings)) << de;
    }
}

// Under a mirroring matrix the mesh's normals once took the linear part alone
// and its windings stayed, so it faced inwards against its own normals.
TEST(IgesSurfaceNodes, MatricesPlaceMeshesAndBrepsAlike)
{
    IgesFixture f;
    const std::uint64_t patch = f.add(128, kPatch, "00010000");
    // Three rows of four values, the fourth being the translation, so this one adds 5 to x. The
    // mirror below negates x.
    const std::uint64_t move = f.add(124, "1.,0.,0.,5.,0.,1.,0.,0.,0.,0.,1.,0.");
    const std::uint64_t mirror = f.add(124, "-1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.");
    IgesFixtureEntity moved;
    moved.type = 144;
    moved.parameters = n(patch) + ",1,0,0";
    moved.matrix = move;
    const std::uint64_t moved_face = f.add(moved);
    moved.matrix = mirror;
    const std::uint64_t mirrored_face = f.add(moved);
    const IgesFile file = read_ok(f);
    const IgesConversionSettings settings;

    const std::optional<TriangleMesh> m = iges_surface_node_mesh(file, at(file, moved_face), settings);
    ASSERT_TRUE(m);
    Box3 box;
    for (const Vec3& p : m->positions) box.add(p);
    EXPECT_EQ(box.min, (Vec3{5, 0, 0}));
    EXPECT_EQ(box.max, (Vec3{7, 1, 0}));
    EXPECT_TRUE(m->uvs.empty());

    const std::optional<TriangleMesh> r = iges_surface_node_mesh(file, at(file, mirrored_face), settings);
    ASSERT_TRUE(r);
    expect_windings_follow_normals(*r);
    // Mirroring x leaves a normal along z unchanged but reverses each triangle's turn, so the
    // windings have to be swapped for the check above to pass.
    for (const Vec3& normal : r->normals) EXPECT_EQ(normal, (Vec3{0, 0, 1}));
    const std::optional<TrimmedBrep> b = iges_surface_node_brep(file, at(file, mirrored_face), settings);
    ASSERT_TRUE(b);
    // The matrix is already part of the B-rep's surface: parameters (2, 1) give the patch corner
    // (2, 1, 0) with x negated.
    const Vec3 corner = evaluate_surface_point(*b->surfaces[0], 2.0, 1.0);
    EXPECT_EQ(corner, (Vec3{-2, 1, 0}));
}

}  // namespace
}  // namespace morvalden
