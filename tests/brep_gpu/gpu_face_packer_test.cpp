/*
 * Checks how a trimmed B-rep becomes faces with loops in (u, v), and how those become flat arrays.
 * Small builders make B-reps, raw loops and curves; the packer turns a B-rep into GpuFace values,
 * while the loop tests call normalise_face_loops directly. Results are compared with something
 * independent of the packer, such as membership worked out from 3-D points or the B-rep's own
 * surface. Two outcomes are kept apart: an empty optional refuses the whole B-rep, while a
 * returned but shorter list means a face was left out.
 */
#include "brep_gpu/gpu_face_packer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <string>

#include "brep_gpu/face_loops.h"
#include "core/gpu_surface/face_trimming.h"
#include "brep_gpu/packed_surfaces.h"
#include "core/nurbs/surface_closedness.h"
#include "support/closed_face_fixtures.h"
#include "support/gpu_face_fixtures.h"
#include "support/packed_surface_evaluator.h"
#include "support/surface_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::TrimKind;
constexpr double kPi = std::numbers::pi;

// Whether a point of the surface lies on the face; none close to its boundary,
// where sampling may put the loop on either side.
using Membership = std::function<std::optional<bool>(Vec3)>;

// Gives no answer within margin of either limit. For the range 0 to 2 with margin 0.02, x = 1
// gives true, 2.5 false and 1.99 nothing.
std::optional<bool> inside_range(double x, double lo, double hi, double margin)
{
    if (std::fabs(x - lo) < margin || std::fabs(x - hi) < margin) return std::nullopt;
    return x > lo && x < hi;
}

struct PropertyCase {
    const char* name;
    TrimmedBrep brep;
    std::size_t face;
    Membership on_face;
};

double angle_about_z(Vec3 p) { return std::atan2(p.y, p.x); }

// Builds six cases for each trim kind, the torus giving two. The predicates ignore the kind, as
// the shape must not depend on it.
std::vector<PropertyCase> property_cases()
{
    std::vector<PropertyCase> cases;
    for (const TrimKind kind : {TrimKind::pcurves, TrimKind::polylines}) {
        cases.push_back({"cylinder band with a hole across the seam", test::cylinder_band_with_hole_brep(kind), 0,
                         [](Vec3 p) -> std::optional<bool> {
                             const auto band = inside_range(p.z, 0.0, 2.0, 0.02);
                             const double off_seam = kPi - std::fabs(angle_about_z(p));  // 0 on the seam
                             // off_seam lies in 0..pi, so the lower limit -1 is out of reach and
                             // points on the seam still get an answer; a limit of 0 would drop
                             // them through the margin.
                             const auto across = inside_range(off_seam, -1.0, 0.4, 0.02);
                             const auto up = inside_range(p.z, 0.8, 1.2, 0.02);
                             if (!band || !across || !up) return std::nullopt;
                             return *band && !(*across && *up);
                         }});
        cases.push_back({"sphere zone", test::sphere_zone_brep(kind), 0, [](Vec3 p) -> std::optional<bool> {
                             // The clamp keeps asin from returning NaN when rounding puts z just
                             // past 1. A NaN would slip through the margin test and count as
                             // outside.
                             return inside_range(std::asin(std::clamp(p.z, -1.0, 1.0)), -0.5, 0.7, 0.02);
                         }});
        cases.push_back({"seamed cylinder", test::cylinder_trim_brep(kind), 0,
                         [](Vec3 p) { return inside_range(p.z, 0.0, 2.0, 0.02); }});
        cases.push_back({"whole sphere with a seam and poles", test::sphere_trim_brep(kind), 0,
                         [](Vec3 p) -> std::optional<bool> {
                             if (std::fabs(p.z) > 0.99) return std::nullopt;
                             return true;
                         }});
        for (std::size_t ring = 0; ring < 2; ++ring) {
            // The rings split the torus at tube angles -1 and 1, so ring 1 is the complement of
            // ring 0. The closure takes ring by value because it outlives the loop.
            cases.push_back({ring == 0 ? "torus outer ring" : "torus inner ring", test::torus_rings_brep(kind), ring,
                             [ring](Vec3 p) -> std::optional<bool> {
                                 const double r = std::hypot(p.x, p.y) - 3.0;
                                 const double tube = std::atan2(p.z, r);  // -pi .. pi, 0 outermost
                                 const auto outer = inside_range(tube, -1.0, 1.0, 0.02);
                                 if (!outer) return std::nullopt;
                                 return ring == 0 ? *outer : !*outer;
                             }});
        }
    }
    return cases;
}

// The even-odd test in (u, v) and membership on the 3-D face agree at every
// surface point away from the boundary, each taken in the face's window of
// one period.
TEST(GpuFacePacker, EvenOddMembershipInParametersMatchesTheFaceIn3d)
{
    for (PropertyCase& c : property_cases()) {
        SCOPED_TRACE(c.name);
        const std::optional<std::vector<std::optional<GpuFace>>> slots = pack_face_slots(c.brep, 0.01);
        ASSERT_TRUE(slots);
        ASSERT_LT(c.face, slots->size());
        ASSERT_TRUE((*slots)[c.face]);
        const GpuFace& face = *(*slots)[c.face];
        const auto [closed_u, closed_v] = surface_closed_uv(face.surface);
        const SurfaceDomain d = surface_domain(face.surface);
        const double pu = d.u1 - d.u0, pv = d.v1 - d.v0;
        // An unbounded v (cylinders) is sampled beyond the face on both sides.
        const bool bounded_v = std::isfinite(pv) && std::fabs(pv) < 100.0;
        const double v_lo = bounded_v ? d.v0 : -0.5, v_span = bounded_v ? pv : 3.0;
        // Shifts x by whole periods into the period that starts at lo, also from below: with lo =
        // 0 and period 1, x = -0.25 gives 0.75.
        const auto window = [](double x, double lo, double period) {
            return lo + (x - lo) - period * std::floor((x - lo) / period);
        };
        std::size_t compared = 0, inside = 0;
        for (int i = 0; i < 97; ++i) {
            for (int j = 0; j < 61; ++j) {
                double u = d.u0 + (i + 0.37) / 97.0 * pu;
                double v = v_lo + (j + 0.41) / 61.0 * v_span;
                const Vec3 p = evaluate_surface_point(face.surface, u, v);
                const std::optional<bool> expected = c.on_face(p);
                if (!expected) continue;
                // The 3-D point was taken before this shift, which leaves it the same on a closed
                // surface. A direction that isn't closed must be skipped, as an infinite period
                // can turn the result into NaN.
                if (closed_u) u = window(u, face.uv_bounds.u_min, pu);
                if (closed_v) v = window(v, face.uv_bounds.v_min, pv);
                ASSERT_EQ(uv_inside_face(face, u, v), *expected) << "at (" << u << ", " << v << ")";
                ++compared;
                inside += *expected ? 1 : 0;
            }
        }
        // Guards against passing because nearly all points were skipped: of 97 * 61 = 5917
        // samples, over 2000 must get an answer and over 100 must lie inside.
        EXPECT_GT(compared, 2000u);
        EXPECT_GT(inside, 100u);
    }
}

// No loops means the whole surface, which has a finite outline on a sphere but not on a plane. The
// sphere's outline comes from no coedge, so it has no edge runs.
TEST(GpuFacePacker, FacesWithoutLoopsTakeTheWholeDomainOnlyWhereItCloses)
{
    const std::optional<std::vector<GpuFace>> sphere = pack_brep_surfaces(test::whole_surface_brep(test::standard_sphere(1.0)), 0.01);
    ASSERT_TRUE(sphere);
    ASSERT_EQ(sphere->size(), 1u);
    EXPECT_EQ((*sphere)[0].outer_loop.size(), 128u);
    EXPECT_EQ((*sphere)[0].uv_bounds, (UvBounds{-kPi, -kPi / 2, kPi, kPi / 2}));
    EXPECT_TRUE((*sphere)[0].edge_runs.empty());

    EXPECT_FALSE(pack_brep_surfaces(test::whole_surface_brep(test::standard_plane()), 0.01));
    // The refusal takes the faces packed before it along.
    TrimmedBrep mixed = test::box_trim_brep(TrimKind::pcurves);
    // The surface must go in before the face, which refers to it by the last index, size() - 1.
    mixed.surfaces.push_back(test::standard_plane());
    mixed.faces.push_back({mixed.surfaces.size() - 1, {}, false});
    EXPECT_FALSE(pack_brep_surfaces(mixed, 0.01));
}

TEST(GpuFacePacker, PlanarFacesKeepTheirLoopsAndEdgeRuns)
{
    const TrimmedBrep box = test::box_trim_brep(TrimKind::pcurves);
    const std::optional<std::vector<GpuFace>> faces = pack_brep_surfaces(box, 0.02);
    ASSERT_TRUE(faces);
    ASSERT_EQ(faces->size(), box.faces.size());
    for (std::size_t f = 0; f < faces->size(); ++f) {
        const GpuFace& face = (*faces)[f];
        EXPECT_EQ(face.outer_loop.size(), 4u);
        EXPECT_EQ(face.tolerance, 0.02);
        EXPECT_EQ(face.reversed, box.faces[f].reversed);
        ASSERT_EQ(face.edge_runs.size(), 4u);
        // Each run after the first starts on the corner it shares with the one before.
        for (std::size_t r = 0; r < 4; ++r) {
            EXPECT_EQ(face.edge_runs[r].loop_index, 0u);
            EXPECT_EQ(face.edge_runs[r].count, 2u);
            // Runs start at 0, 1, 2 and 3 with two points each, so the last takes point 3 and
            // wraps round to point 0, which isn't stored twice.
            EXPECT_EQ(face.edge_runs[r].start, r == 0 ? 0u : r);
            EXPECT_TRUE(face.edge_runs[r].edge_id);
        }
    }
}

// Keeps the trace variable set while the object lives. The destructor clears it even when an
// ASSERT leaves the test early, so it doesn't reach later tests.
class SurfaceWhy {
public:
    SurfaceWhy() { setenv("MORVALDEN_SURFACE_WHY", "", 1); }
    ~SurfaceWhy() { unsetenv("MORVALDEN_SURFACE_WHY"); }
};

// Makes a B-rep with one face, bounded by the given (u, v) polygon. Each side is a straight
// pcurve, and the modulo closes the last side.
TrimmedBrep one_face_on(Surface surface, std::vector<Vec2> loop)
{
    test::TrimBrepBuilder b(TrimKind::pcurves);
    const std::uint64_t s = b.add_surface(std::move(surface));
    std::vector<std::uint64_t> edges;
    b.begin_face(s);
    b.begin_loop();
    TrimmedBrep brep = b.take();
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Vec2 p = loop[i], q = loop[(i + 1) % loop.size()];
        brep.pcurves.emplace_back(test::uv_line(p, q));
        BrepCoedge c;
        // The pcurve is already stored, hence size() - 1. The coedge is listed in its loop before
        // it is stored, hence the plain size() there; reordering either pair shifts the index.
        c.pcurve = brep.pcurves.size() - 1;
        c.pcurve_t1 = 1.0;
        c.edge = i;
        brep.loops.back().coedges.push_back(brep.coedges.size());
        brep.coedges.push_back(c);
    }
    return brep;
}

// Makes a flat patch of a single span, with clamped knots and v running fastest. Degrees (8, 1)
// give 9 * 2 = 18 points and v knots 0, 0, 1, 1.
Surface nurbs_of_degree(std::uint64_t du, std::uint64_t dv)
{
    std::vector<Vec3> points;
    for (std::uint64_t i = 0; i <= du; ++i) {
        for (std::uint64_t j = 0; j <= dv; ++j) points.push_back({static_cast<double>(i), static_cast<double>(j), 0.0});
    }
    std::vector<double> ku(du + 1, 0.0), kv(dv + 1, 0.0);
    ku.resize(2 * (du + 1), 1.0);
    kv.resize(2 * (dv + 1), 1.0);
    return Surface{nurbs_surface_new(du, dv, du + 1, dv + 1, std::move(points), std::nullopt, ku, kv)};
}

// A degree over 7 refuses the whole B-rep, while a loop whose points all have u = 1 has no area
// and is dropped from a list that is still returned. Traces are compared whole, so an extra line
// fails.
TEST(GpuFacePacker, RefusalsAndLeftOutFacesAreTracedOneLineEach)
{
    const std::vector<Vec2> square{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
    struct Case {
        Surface surface;
        std::vector<Vec2> loop;
        bool packed;
        std::size_t faces;
        std::string trace;
    };
    const Case cases[] = {
        {nurbs_of_degree(7, 7), square, true, 1, ""},
        {nurbs_of_degree(8, 1), square, false, 0, "[surface-why] unsupported surface: Nurbs of degree (8, 1), over 7\n"},
        {nurbs_of_degree(1, 8), square, false, 0, "[surface-why] unsupported surface: Nurbs of degree (1, 8), over 7\n"},
        {test::standard_cylinder(1.0), {{1.0, 0.0}, {1.0, 1.0}, {1.0, 2.0}}, true, 0,
         "[surface-skip] zero-area (u collapsed) Cylinder face\n"},
    };
    const SurfaceWhy why;
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const std::optional<std::vector<GpuFace>> faces = pack_brep_surfaces(one_face_on(c.surface, c.loop), 0.01);
        // Reading the capture also ends it, so this comes before the ASSERT that may leave the
        // test with a capture still open.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.trace);
        ASSERT_EQ(faces.has_value(), c.packed);
        if (faces) {
            EXPECT_EQ(faces->size(), c.faces);
        }
    }

    TrimmedBrep empty_slot = one_face_on(test::standard_plane(), square);
    empty_slot.surfaces[0].reset();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pack_brep_surfaces(empty_slot, 0.01));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[surface-why] face with no readable surface\n");
}

// The loop spans v = 2 to 5, and the stored surface runs 0.3, a tenth of that length, past each
// end. The doubled end knots mean degree 1 in v. The bounds stay those of the loop.
TEST(GpuFacePacker, ExtrusionsOfNurbsCurvesAreStoredAsNurbsPaddedInV)
{
    const Surface nurbs_tube = test::nurbs_tube(1.0, 1.0);
    const auto* tube = nurbs_tube.as<Surface::Nurbs>();
    ASSERT_TRUE(tube);
    // The tube's first row of control points as a closed profile.
    std::vector<Vec3> points;
    std::vector<double> weights;
    for (std::uint64_t i = 0; i < tube->count_u; ++i) {
        points.push_back(tube->control_points[i * tube->count_v]);
        weights.push_back(tube->weights[i * tube->count_v]);
    }
    const Curve profile{nurbs_curve_new(tube->degree_u, points, weights, tube->knots_u)};
    const Surface extrusion{Surface::Extrusion{profile, {0, 0, 1}}};
    const std::optional<std::vector<GpuFace>> faces =
        pack_brep_surfaces(one_face_on(extrusion, {{0.2, 2}, {0.6, 2}, {0.6, 5}, {0.2, 5}}), 0.01);
    ASSERT_TRUE(faces);
    ASSERT_EQ(faces->size(), 1u);
    const auto* stored = (*faces)[0].surface.as<Surface::Nurbs>();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->knots_v, (std::vector<double>{1.7, 1.7, 5.3, 5.3}));
    EXPECT_EQ((*faces)[0].uv_bounds, (UvBounds{0.2, 2, 0.6, 5}));
}

// A quadratic arch, rational unless the middle weight is 1.
Curve nurbs_arc(double middle_weight)
{
    return Curve{nurbs_curve_new(2, {{0, 0, 0}, {1, 0, 1}, {2, 0, 0}}, std::vector<double>{1, middle_weight, 1},
                                 {0, 0, 0, 1, 1, 1})};
}

// From B-rep to flat arrays and back: every packed face, read from the arrays
// alone, lies where the B-rep's own surface does (also where the packer
// stored a sum or an extrusion as NURBS).
TEST(GpuFacePacker, PackedArraysReEvaluateTheBrepSurfaces)
{
    const Frame f = test::tilted_frame();
    const std::vector<Vec2> inside{{0.2, 0.3}, {0.8, 0.3}, {0.8, 0.9}, {0.2, 0.9}};
    const Surface surfaces[] = {
        Surface{Surface::Plane{f}},
        Surface{Surface::Cylinder{f, 2.0}},
        Surface{Surface::Sphere{f, 1.5}},
        Surface{Surface::Torus{f, 3.0, 0.75}},
        Surface{Surface::Cone{f, 1.0, 0.3}},
        test::cubic_quadratic_patch(),
        Surface{Surface::Extrusion{nurbs_arc(0.7), {0.5, 0.25, 2.0}}},
        Surface{Surface::Sum{test::line_curve({0, 0, 0}, {2, 0, 1}), nurbs_arc(1.0), {0.5, -1, 2}}},
        // Rational curves have no sum form: packed as a sum with two curve tables.
        Surface{Surface::Sum{test::line_curve({0, 0, 0}, {2, 0, 1}), nurbs_arc(0.7), {0.5, -1, 2}}},
        test::revolution_surface(false),
    };
    for (const Surface& s : surfaces) {
        SCOPED_TRACE(std::string(surface_kind_name(s)));
        const std::optional<std::vector<GpuFace>> faces = pack_brep_surfaces(one_face_on(s, inside), 0.001);
        ASSERT_TRUE(faces);
        ASSERT_EQ(faces->size(), 1u);
        const auto* sum = s.as<Surface::Sum>();
        // Reads the second curve of a sum as NURBS without a check, so a sum added to the list
        // needs one with weights.
        const bool converted = (sum && sum->second.as<Curve::Nurbs>()->weights[1] == 1.0) || s.as<Surface::Extrusion>();
        EXPECT_EQ((*faces)[0].surface.as<Surface::Nurbs>() != nullptr, converted || s.as<Surface::Nurbs>());
        const PackedSurfaces packed = pack_gpu_surfaces(*faces);
        const test::PackedSurfaceReader reader(packed);
        std::vector<double> vs;
        for (int j = 0; j <= 6; ++j) vs.push_back(0.3 + 0.1 * j);
        std::vector<double> us;
        for (int i = 0; i <= 6; ++i) us.push_back(0.2 + 0.1 * i);
        // Curve tables are exact only at their samples.
        if (s.as<Surface::Revolution>()) vs = reader.curve_parameters(0, 0);
        // Table 0 holds the sum's first curve, over u, and table 1 the second, over v. A converted
        // sum keeps the even grid.
        if (sum && !converted) {
            us = reader.curve_parameters(0, 0);
            vs = reader.curve_parameters(0, 1);
        }
        for (double u : us) {
            for (double v : vs) {
                const Vec3 expected = evaluate_surface_point(s, u, v);
                ASSERT_LE(distance(reader.point(0, u, v), expected), 4e-6 * std::max(1.0, length(expected)))
                    << "at " << u << ", " << v;
            }
        }
    }
}

RawLoop raw(std::vector<Vec2> points, std::vector<RawLoopRun> runs = {}) { return RawLoop{std::move(points), std::move(runs)}; }

// Goes once round in quarter turns and stores both ends: forward gives -pi, -pi/2, 0, pi/2, pi.
// The ends are one point in 3-D but a period apart in u.
std::vector<Vec2> circle_line(double v, bool forward)
{
    std::vector<Vec2> line;
    for (int k = 0; k <= 4; ++k) line.push_back({(forward ? -kPi : kPi) + (forward ? 1 : -1) * k * kPi / 2, v});
    return line;
}

TEST(GpuFaceLoops, TwoFullCirclesOfACylinderBecomeOneBandRectangle)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const std::optional<FaceLoops> band =
        normalise_face_loops({raw(circle_line(0, true), {{0, 5, 1}}), raw(circle_line(2, false), {{0, 5, 2}})},
                             cylinder, {false, true, false});
    ASSERT_TRUE(band);
    // The rectangle replaces both circles, and neither of their runs is carried over to it.
    EXPECT_EQ(*band, (FaceLoops{{{-kPi, 0}, {kPi, 0}, {kPi, 2}, {-kPi, 2}}, {}, {}}));

    // A hole keeps its place; the band is cut open in the middle of the
    // stretch of u that the hole leaves free.
    const std::vector<Vec2> hole{{2.1, 0.8}, {2.9, 0.8}, {2.9, 1.2}, {2.1, 1.2}};
    const std::optional<FaceLoops> holed =
        normalise_face_loops({raw(circle_line(0, true)), raw(circle_line(2, false)), raw(hole)}, cylinder, {});
    ASSERT_TRUE(holed);
    // The hole leaves u from 2.9 to 2.1 + 2 pi = 8.38 free, with the middle at 5.64. One period
    // lower is -0.64, so the band from -0.64 to 5.64 holds the hole unmoved.
    const double g = (2.9 + 2.1 + 2 * kPi) / 2 - 2 * kPi;
    ASSERT_EQ(holed->outer_loop.size(), 4u);
    EXPECT_NEAR(holed->outer_loop[0].x, g, 1e-12);
    EXPECT_NEAR(holed->outer_loop[1].x, g + 2 * kPi, 1e-12);
    EXPECT_EQ(holed->outer_loop[2].y, 2.0);
    EXPECT_EQ(holed->inner_loops, (std::vector<std::vector<Vec2>>{hole}));

    // Two flat loops on one line make no band.
    const std::optional<FaceLoops> flat =
        normalise_face_loops({raw(circle_line(1, true)), raw(circle_line(1, false))}, cylinder, {});
    // Joining the circles would give a rectangle of no height, so the first one stays the outer
    // loop with its five points.
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->outer_loop, circle_line(1, true));
}

TEST(GpuFaceLoops, ALoopClosingThroughAPoleGetsTheSplitPointTwice)
{
    const double h = kPi / 2;
    // Along the equator once around, up to the north pole at u = 2 pi and down
    // again at u = 0.
    const std::vector<Vec2> loop{{0, 0},     {h, 0},     {kPi, 0}, {3 * h, 0}, {2 * kPi, 0},
                                 {2 * kPi, 0.5}, {2 * kPi, 1}, {2 * kPi, h}, {0, 1}, {0, 0.5}};
    // The raw loop jumps from (2 pi, h) to (0, 1), a slanted line across the domain in (u, v).
    // Adding (0, h) takes it along the pole line first, then down.
    const std::optional<FaceLoops> out =
        normalise_face_loops({raw(loop, {{0, 5, 7}, {4, 6, 8}})}, test::standard_sphere(1.0), {});
    ASSERT_TRUE(out);
    const std::vector<Vec2> expected{{0, 0},     {h, 0},     {kPi, 0}, {3 * h, 0}, {2 * kPi, 0}, {2 * kPi, 0.5},
                                     {2 * kPi, 1}, {2 * kPi, h}, {0, h},   {0, 1},     {0, 0.5}};
    // The added point has index 8, inside the second run, which grows from 6 points to 7. The
    // first run ends at index 4 and is unchanged. The edge number moves from last place to first.
    EXPECT_EQ(*out, (FaceLoops{expected, {}, {{7, 0, 0, 5}, {8, 0, 4, 7}}}));
}

// The tube closes with period 1, so u = 1.2 to 1.6 becomes 0.2 to 0.6. On a cylinder u is an
// angle, and 7.0 gives the same point as 7.0 - 2 pi, so that loop may stay past pi.
TEST(GpuFaceLoops, LoopsAPeriodAwayAreMovedBackOnlyOnWrappingKinds)
{
    const std::vector<Vec2> away{{1.2, 0.2}, {1.6, 0.2}, {1.6, 0.8}, {1.2, 0.8}};
    const Surface tube = test::nurbs_tube(1.0, 1.0);
    ASSERT_TRUE(surface_closed_uv(tube).first);
    const std::optional<FaceLoops> moved = normalise_face_loops({raw(away)}, tube, {});
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->outer_loop.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(moved->outer_loop[i].x, away[i].x - 1.0, 1e-12);
        EXPECT_EQ(moved->outer_loop[i].y, away[i].y);
    }
    std::vector<Vec2> on_cylinder{{7.0, 0.2}, {7.5, 0.2}, {7.5, 0.8}, {7.0, 0.8}};
    const std::optional<FaceLoops> kept = normalise_face_loops({raw(on_cylinder)}, test::standard_cylinder(1.0), {});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->outer_loop, on_cylinder);
}

}  // namespace
}  // namespace morvalden
