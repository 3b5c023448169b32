/*
 * Pins down the flat arrays that pack_gpu_surfaces makes from a list of faces. One group of checks
 * rebuilds points from the arrays through PackedSurfaceReader and compares them with the core
 * surfaces; the others read single words, offsets and counts. Each face record points into arrays
 * shared by the whole list, so the tests with several faces check that offsets run on from one
 * face to the next. The layout is fixed by position, and a moved field shows up as a wrong word.
 */
#include "brep_gpu/packed_surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "core/nurbs/surface.h"
#include "support/gpu_face_fixtures.h"
#include "support/packed_surface_evaluator.h"

namespace morvalden {
namespace {

using test::PackedSurfaceReader;

// Copies the record out as 36 words, so PackedFace must be at least 144 bytes and i must lie in
// 0..35. The copy avoids reading floats through an integer pointer.
std::uint32_t word(const PackedFace& face, int i)
{
    std::uint32_t words[36];
    std::memcpy(words, &face, sizeof words);
    return words[i];
}

float float_word(const PackedFace& face, int i)
{
    const std::uint32_t w = word(face, i);
    float f = 0;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// Tells which kinds are stored as sampled curve tables. The faces go straight to pack_gpu_surfaces
// here, so sums and extrusions have not been turned into NURBS first.
bool curve_kind(const Surface& s)
{
    return s.as<Surface::Revolution>() || s.as<Surface::Extrusion>() || s.as<Surface::Sum>();
}

double scale_of(Vec3 p) { return std::max(1.0, length(p)); }

// Every packed face, re-evaluated from the flat arrays alone, lies where the
// core surface does: within f32 rounding on a grid for the analytic and NURBS
// kinds and at the sampled curve parameters for the kinds shaped by curves,
// and within the face tolerance between curve samples.
TEST(PackedSurfaces, ReaderOfTheArraysAgreesWithTheSurfaces)
{
    const std::vector<GpuFace> faces = test::faces_of_every_kind();
    const PackedSurfaces packed = pack_gpu_surfaces(faces);
    ASSERT_EQ(packed.faces.size(), faces.size());
    const PackedSurfaceReader reader(packed);

    for (std::size_t f = 0; f < faces.size(); ++f) {
        SCOPED_TRACE(std::string(surface_kind_name(faces[f].surface)) + " face " + std::to_string(f));
        const UvBounds& b = faces[f].uv_bounds;
        std::vector<double> us, vs;
        for (int i = 0; i <= 10; ++i) {
            us.push_back(b.u_min + (b.u_max - b.u_min) * i / 10.0);
            vs.push_back(b.v_min + (b.v_max - b.v_min) * i / 10.0);
        }
        const Surface& s = faces[f].surface;
        // The profile parameter is v, or u when the surface is swapped. That list is replaced by
        // the table's own samples, and the angle keeps its even grid.
        if (const auto* r = s.as<Surface::Revolution>()) {
            (r->swapped ? us : vs) = reader.curve_parameters(f, 0);
        } else if (s.as<Surface::Extrusion>()) {
            us = reader.curve_parameters(f, 0);
        } else if (s.as<Surface::Sum>()) {
            us = reader.curve_parameters(f, 0);
            vs = reader.curve_parameters(f, 1);
        }
        for (double u : us) {
            for (double v : vs) {
                const Vec3 expected = evaluate_surface_point(s, u, v);
                const Vec3 got = reader.point(f, u, v);
                ASSERT_LE(distance(got, expected), 4e-6 * scale_of(expected)) << "at " << u << ", " << v;
            }
        }
        if (!curve_kind(s)) continue;
        // Between samples a table stands for its curve within the tolerance.
        for (int i = 0; i < 200; ++i) {
            const double u = b.u_min + (b.u_max - b.u_min) * (i + 0.37) / 200.0;
            // As 7 and 200 have no common factor, i * 7 % 200 visits each of the 200 steps of v
            // once, scattered against u: i = 30 pairs with step 10.
            const double v = b.v_min + (b.v_max - b.v_min) * (i * 7 % 200 + 0.61) / 200.0;
            const Vec3 expected = evaluate_surface_point(s, u, v);
            ASSERT_LE(distance(reader.point(f, u, v), expected), faces[f].tolerance + 1e-5 * scale_of(expected));
        }
    }
}

TEST(PackedSurfaces, PlanarRectangleRecord)
{
    const Frame frame = test::tilted_frame();
    const GpuFace face = test::rectangle_face(Surface{Surface::Plane{frame}}, 0, 0, 2, 1);
    const PackedSurfaces packed = pack_gpu_surfaces(std::span(&face, 1));
    ASSERT_EQ(packed.faces.size(), 1u);
    const PackedFace& r = packed.faces[0];
    EXPECT_EQ(word(r, 0), 0u);
    // Four vectors fill words 4 to 19, each padded to four words with a zero. The Y axis, at k =
    // 2, takes words 12 to 14 and its padding word 15.
    const Vec3 expected[4] = {frame.origin, frame.x_axis, frame.y_axis, frame.z_axis};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(float_word(r, 4 + 4 * k), static_cast<float>(expected[k].x));
        EXPECT_EQ(float_word(r, 5 + 4 * k), static_cast<float>(expected[k].y));
        EXPECT_EQ(float_word(r, 6 + 4 * k), static_cast<float>(expected[k].z));
        EXPECT_EQ(word(r, 7 + 4 * k), 0u);
    }
    // A loop entry is the index of its first point and its point count, so these four corners give
    // 0 and 4 while uvs holds eight floats.
    EXPECT_EQ(packed.loops, (std::vector<std::uint32_t>{0, 4}));
    EXPECT_EQ(packed.uvs, (std::vector<float>{0, 0, 2, 0, 2, 1, 0, 1}));
    EXPECT_TRUE(packed.curves.empty());
    EXPECT_TRUE(packed.nurbs.empty());
    EXPECT_EQ(float_word(r, 20), 0.0f);
    EXPECT_EQ(float_word(r, 22), 2.0f);
    EXPECT_EQ(float_word(r, 23), 1.0f);
}

TEST(PackedSurfaces, HeaderWordsByKind)
{
    const GpuFace cylinder = test::rectangle_face(test::standard_cylinder(2.0), 0, 0, 1, 1);
    const PackedFace c = pack_gpu_surfaces(std::span(&cylinder, 1)).faces.at(0);
    EXPECT_EQ(word(c, 0), 1u);
    EXPECT_EQ(float_word(c, 24), 2.0f);
    for (int i = 25; i < 28; ++i) EXPECT_EQ(word(c, i), 0u);

    GpuFace reversed = test::rectangle_face(test::revolution_surface(true), 0.5, 0, 1.5, 1);
    reversed.reversed = true;
    const PackedFace r = pack_gpu_surfaces(std::span(&reversed, 1)).faces.at(0);
    EXPECT_EQ(word(r, 0), 5u);
    EXPECT_EQ(word(r, 1), 1u);
    EXPECT_EQ(word(r, 2), 1u);
    // No bound of this face is pi, as u ends at 1.5 and v at 1, so this pair is taken from the
    // surface and not from the trim.
    EXPECT_EQ(float_word(r, 26), 0.0f);
    EXPECT_EQ(float_word(r, 27), static_cast<float>(std::numbers::pi));
    for (int i = 8; i < 16; ++i) EXPECT_EQ(word(r, i), 0u) << i;  // no X or Y axis
}

TEST(PackedSurfaces, NurbsBlock)
{
    const GpuFace face = test::rectangle_face(test::cubic_quadratic_patch(), 0, 0, 1, 1);
    const PackedSurfaces packed = pack_gpu_surfaces(std::span(&face, 1));
    // The size is 4 header floats, 4 + 3 + 1 = 8 knots in u, 3 + 2 + 1 = 6 in v, and 12 control
    // points of 4 floats: 4 + 14 + 48 = 66. Control points thus start at 18, and the second one at
    // 22.
    ASSERT_EQ(packed.nurbs.size(), 66u);
    EXPECT_EQ(std::vector<float>(packed.nurbs.begin(), packed.nurbs.begin() + 4), (std::vector<float>{3, 2, 4, 3}));
    EXPECT_EQ(packed.faces[0].kind, 7u);
    EXPECT_EQ(packed.faces[0].nurbs_first, 0u);
    EXPECT_EQ(packed.faces[0].nurbs_count, 66u);
    // The second control point (0, 1, 0) of weight 2, premultiplied.
    EXPECT_EQ(std::vector<float>(packed.nurbs.begin() + 22, packed.nurbs.begin() + 26), (std::vector<float>{0, 2, 0, 2}));
}

// Short loops take no entry, so the first entry of a face may be a hole; a
// second face's indices continue where the first face's ended.
TEST(PackedSurfaces, LoopsAndIndicesAcrossFaces)
{
    GpuFace holed = test::rectangle_face(Surface{Surface::Sum{test::line_curve({0, 0, 0}, {1, 0, 0}),
                                                                test::circle_curve(1.0), {}}},
                                         0, -1, 1, 1);
    // Two points bound no area, nor does the single point in the second inner loop below, so of
    // three loops the four-point hole alone gets an entry.
    holed.outer_loop.resize(2);
    holed.inner_loops = {test::uv_rectangle(0.2, -0.5, 0.4, 0.5), {{0.5, 0.5}}};
    const std::vector<GpuFace> faces{holed, test::rectangle_face(test::cubic_quadratic_patch(), 0, 0, 1, 1),
                                     test::rectangle_face(test::revolution_surface(false), 0, 0, 1, 2),
                                     test::rectangle_face(test::cubic_quadratic_patch(), 0, 0, 1, 1)};
    const PackedSurfaces p = pack_gpu_surfaces(faces);
    ASSERT_EQ(p.faces.size(), 4u);
    EXPECT_EQ(p.faces[0].loop_count, 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(p.loops.begin(), p.loops.begin() + 2), (std::vector<std::uint32_t>{0, 4}));
    EXPECT_FLOAT_EQ(p.uvs[0], 0.2f);
    EXPECT_EQ(p.faces[1].first_loop, 1u);
    EXPECT_EQ(p.loops[2], 4u);  // after the hole's four points
    EXPECT_EQ(p.faces[2].first_loop, 2u);

    const std::uint32_t a0 = p.faces[0].curve_a_count, b0 = p.faces[0].curve_b_count;
    EXPECT_EQ(p.faces[0].curve_b_first, a0);
    // Each face stores its first table and then its second. A face without tables still gets the
    // running offset, with a count of 0, so its first index alone doesn't show that it has one.
    EXPECT_EQ(p.faces[1].curve_a_first, a0 + b0);
    EXPECT_EQ(p.faces[1].curve_a_count, 0u);
    EXPECT_EQ(p.faces[2].curve_a_first, a0 + b0);
    EXPECT_EQ(p.faces[2].curve_b_first, a0 + b0 + p.faces[2].curve_a_count);
    // A sample takes four floats. The two NURBS faces add nothing here, and the revolution adds
    // its one table.
    EXPECT_EQ(p.curves.size(), 4u * (a0 + b0 + p.faces[2].curve_a_count));

    EXPECT_EQ(p.faces[0].nurbs_count, 0u);
    EXPECT_EQ(p.faces[1].nurbs_first, 0u);
    EXPECT_EQ(p.faces[2].nurbs_first, 66u);
    EXPECT_EQ(p.faces[2].nurbs_count, 0u);
    EXPECT_EQ(p.faces[3].nurbs_first, 66u);
    EXPECT_EQ(p.nurbs.size(), 132u);
}

TEST(PackedSurfaces, CurveTablesFollowTheTolerance)
{
    const auto count = [](const Surface& s, double tolerance) {
        const GpuFace face = test::rectangle_face(s, 0, 0, 1, 2, tolerance);
        return pack_gpu_surfaces(std::span(&face, 1)).faces.at(0).curve_a_count;
    };
    Surface straight = test::revolution_surface(false);
    // A straight profile is met exactly by its chords, so nothing calls for refinement and 49 is
    // the smallest table.
    straight.as<Surface::Revolution>()->profile = test::line_curve({3, 0, 0}, {4, 0, 2});
    EXPECT_EQ(count(straight, 0.01), 49u);
    const Surface round = test::revolution_surface(false);
    // A tolerance of zero or NaN is not treated as an extremely fine one: it gives the smallest
    // table, whereas 1e-12 below refines up to the cap of 1024.
    EXPECT_EQ(count(round, 0.0), 49u);
    EXPECT_EQ(count(round, std::nan("")), 49u);
    const std::uint32_t refined = count(round, 1e-4);
    EXPECT_GT(refined, 49u);
    EXPECT_LE(refined, 1024u);
    EXPECT_EQ(count(round, 1e-12), 1024u);
}

// The revolution's table covers only the face's own part of the profile, and
// its parameters are the surface's, not the profile's own.
TEST(PackedSurfaces, RevolutionTableRunsOverTheFacesProfileRange)
{
    const GpuFace face = test::rectangle_face(test::revolution_surface(false), 0, 0.5, 1, 1.5);
    const PackedSurfaces p = pack_gpu_surfaces(std::span(&face, 1));
    const std::vector<double> t = PackedSurfaceReader(p).curve_parameters(0, 0);
    ASSERT_GE(t.size(), 49u);
    EXPECT_EQ(t.front(), 0.5);
    EXPECT_EQ(t.back(), 1.5);

    // The face's v range, 3 to 4, has no overlap with the profile's 0 to 2, so the table falls
    // back to the whole profile instead of becoming empty.
    const GpuFace outside = test::rectangle_face(test::revolution_surface(false), 0, 3, 1, 4);
    const std::vector<double> whole =
        PackedSurfaceReader(pack_gpu_surfaces(std::span(&outside, 1))).curve_parameters(0, 0);
    EXPECT_EQ(whole.front(), 0.0);
    EXPECT_EQ(whole.back(), 2.0);
}

// An empty list is valid input and yields the default value, with nothing in any array.
TEST(PackedSurfaces, EmptyListGivesEmptyArrays)
{
    EXPECT_EQ(pack_gpu_surfaces({}), PackedSurfaces{});
}

}  // namespace
}  // namespace morvalden
