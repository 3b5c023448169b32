// Display isocurves: exact iso-line pieces, the sampled fallback, the loops
// the boundary builder lends to faces without pcurves, and whole B-reps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brep_tessellation/isocurve/face_isocurves.h"
#include "brep_tessellation/isocurve/isocurve_face_loops.h"
#include "brep_tessellation/isocurve/isoline_beziers.h"
#include "core/nurbs/surface_inversion.h"
#include "support/closed_face_fixtures.h"
#include "support/fake_uv_surface.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

// Tolerance handed to the isocurve builders; the whole B-rep test also uses it as the largest
// distance allowed from a surface.
constexpr double kTolerance = 1e-3;
// Bezier parameters at which pieces are checked, both ends included.
constexpr double kSamples[] = {0.0, 0.25, 0.5, 0.75, 1.0};

// A run over the full sample range with no refined ends. The parameter given is the fixed one, and
// the one left empty varies from a to b.
IsocurvePiece run_at(std::optional<double> u, std::optional<double> v, double a, double b)
{
    return IsocurvePiece{u, v, std::nullopt, std::nullopt, 0, kIsocurveLastSample, {a, b}};
}

// Here t is the varying parameter. At least one of the two must be fixed, since without a fixed u
// the fixed v is read unchecked.
Vec3 iso_point(const Surface& s, const IsocurvePiece& run, double t)
{
    return run.fixed_u ? evaluate_surface_point(s, *run.fixed_u, t) : evaluate_surface_point(s, t, *run.fixed_v);
}

// Distance of p from the iso-line over [a, b]: the nearest of dense samples,
// narrowed by ternary search around it.
double distance_to_isoline(const Surface& s, const IsocurvePiece& run, double a, double b, Vec3 p)
{
    constexpr int n = 2000;
    int best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= n; ++i) {
        const double d = distance(iso_point(s, run, a + (b - a) * i / n), p);
        if (d < best_d) best_d = d, best = i;
    }
    // The bracket reaches one sample step to either side of the best sample and is clamped to the
    // run, so best = 0 searches only the first step. The search needs a single minimum inside it,
    // which the dense sampling is there to provide. Each round keeps two thirds of the bracket, so
    // 100 rounds shrink it by about 2.5e-18.
    double lo = a + (b - a) * std::max(best - 1, 0) / n, hi = a + (b - a) * std::min(best + 1, n) / n;
    for (int k = 0; k < 100; ++k) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (distance(iso_point(s, run, m1), p) < distance(iso_point(s, run, m2), p)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    // Taking the smaller value keeps the search from ever giving a worse answer than the best
    // sample.
    return std::min(best_d, distance(iso_point(s, run, (lo + hi) / 2), p));
}

// Inverts p to (u, v) and evaluates the surface there again. The result is a distance to an actual
// surface point, so it can overstate the true distance but not understate it: a small value proves
// that p is close.
double distance_to_surface(const Surface& s, Vec3 p)
{
    const Vec2 uv = surface_parameters_of_point(s, p, std::nullopt);
    return distance(evaluate_surface_point(s, uv.x, uv.y), p);
}

TEST(IsolineRunToBeziers, AnalyticSurfacesGiveTheirExactLinesAndCircles)
{
    // The frame is moved and its axes are permuted, still right-handed, so that an evaluation in
    // plain world axes would miss the expected points.
    Frame tilted;
    tilted.origin = {1, -2, 0.5};
    tilted.x_axis = {0, 1, 0};
    tilted.y_axis = {0, 0, 1};
    tilted.z_axis = {1, 0, 0};
    struct Case {
        const char* what;
        Surface surface;
        IsocurvePiece run;
        std::size_t pieces;
    };
    // The arc counts fit pieces of at most a quarter turn: the first case spans 3.5 radians, 2.2
    // quarters, and gives 3; the full parallel spans 2 pi and gives 4. Lines come out as one piece
    // whatever their length.
    const Case cases[] = {
        {"cylinder at fixed v: a circle arc", Surface{Surface::Cylinder{tilted, 2.0}}, run_at(std::nullopt, 0.7, -1.0, 2.5), 3},
        {"cylinder at fixed u: one straight piece", Surface{Surface::Cylinder{tilted, 2.0}}, run_at(0.4, std::nullopt, -1.0, 3.0), 1},
        {"cone at fixed v", Surface{Surface::Cone{tilted, 1.0, 0.3}}, run_at(std::nullopt, 0.5, 0.0, kPi), 2},
        {"sphere meridian", Surface{Surface::Sphere{tilted, 1.5}}, run_at(0.9, std::nullopt, -1.2, 1.2), 2},
        {"sphere parallel", Surface{Surface::Sphere{tilted, 1.5}}, run_at(std::nullopt, 0.6, -kPi, kPi), 4},
        {"torus at fixed u", Surface{Surface::Torus{tilted, 3.0, 1.0}}, run_at(2.0, std::nullopt, -kPi, 0.5), 3},
        {"torus at fixed v", Surface{Surface::Torus{tilted, 3.0, 1.0}}, run_at(std::nullopt, -0.8, 0.2, 1.0), 1},
        {"plane at fixed v", Surface{Surface::Plane{tilted}}, run_at(std::nullopt, 0.3, -1.0, 2.0), 1},
        {"extrusion at fixed u", Surface{Surface::Extrusion{test::circle_curve(1.0, 0.0), {0, 0, 2}}},
         run_at(1.0, std::nullopt, 0.0, 1.0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<CubicBezierSegment>> pieces = isoline_run_to_beziers(c.surface, c.run, kTolerance);
        ASSERT_TRUE(pieces);
        ASSERT_EQ(pieces->size(), c.pieces);
        const auto [a, b] = c.run.range;
        // Being close to the iso-line does not show that the run is covered, as one short piece
        // would pass too. The matched ends here and the joints checked below rule that out.
        EXPECT_LE(distance(pieces->front().p0, iso_point(c.surface, c.run, a)), 1e-12);
        EXPECT_LE(distance(pieces->back().p3, iso_point(c.surface, c.run, b)), 1e-12);
        for (std::size_t i = 0; i < pieces->size(); ++i) {
            if (i > 0) {
                EXPECT_LE(distance((*pieces)[i - 1].p3, (*pieces)[i].p0), 1e-12);
            }
            for (const double s : kSamples) {
                EXPECT_LE(distance_to_isoline(c.surface, c.run, a, b, evaluate_cubic_bezier((*pieces)[i], s)), 1e-9)
                    << "piece " << i << " at " << s;
            }
        }
    }
}

TEST(IsolineRunToBeziers, RefinedEndsBoundTheRun)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    // The range is divided into 48 sample steps, so sample 36 lies at 36 / 48 * 2 = 1.5. Sample 12
    // would lie at 0.5, but the refined start of 0.45 takes its place; the end has no refinement
    // and stays on its sample.
    IsocurvePiece run = run_at(std::nullopt, 0.5, 0.0, 2.0);
    run.first = 12;
    run.last = 36;
    run.start = 0.45;
    EXPECT_EQ(isoline_run_range(run), (std::pair{0.45, 1.5}));
    const std::optional<std::vector<CubicBezierSegment>> pieces = isoline_run_to_beziers(cylinder, run, kTolerance);
    ASSERT_TRUE(pieces);
    EXPECT_LE(distance(pieces->front().p0, evaluate_surface_point(cylinder, 0.45, 0.5)), 1e-12);
    EXPECT_LE(distance(pieces->back().p3, evaluate_surface_point(cylinder, 1.5, 0.5)), 1e-12);
}

TEST(IsolineRunToBeziers, SurfacesWithoutAnExactIsolineGiveNone)
{
    // Along v the same extrusion has an exact straight line, as the table of analytic surfaces
    // shows; along u, at fixed v, it gives none.
    const Surface extrusion{Surface::Extrusion{test::circle_curve(1.0, 0.0), {0, 0, 2}}};
    const Surface sum{Surface::Sum{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, test::circle_curve(1.0, 0.0), {}}};
    EXPECT_FALSE(isoline_run_to_beziers(extrusion, run_at(std::nullopt, 0.5, 0.0, 1.0), kTolerance));
    EXPECT_FALSE(isoline_run_to_beziers(sum, run_at(0.5, std::nullopt, 0.0, 1.0), kTolerance));
    // With both parameters fixed nothing is left to vary, so this is no line even on a cylinder.
    EXPECT_FALSE(isoline_run_to_beziers(test::standard_cylinder(1.0), run_at(0.5, 0.5, 0.0, 1.0), kTolerance));
}

TEST(IsolineRunToBeziers, NurbsRunPastTheDomainEndGivesTheWrappedPartFirst)
{
    // Closed in u over [0, 1], in four quarter pieces.
    const Surface tube = test::nurbs_tube(1.0, 1.0);
    // The part from 1 to 1.3 is the stretch from 0 to 0.3 of the closed tube. The pieces come in
    // the order of the domain and not along the run, so the first one starts at u = 0 and not at
    // 0.8.
    const IsocurvePiece run = run_at(std::nullopt, 0.5, 0.8, 1.3);
    const std::optional<std::vector<CubicBezierSegment>> pieces = isoline_run_to_beziers(tube, run, kTolerance);
    ASSERT_TRUE(pieces);
    // [0, 0.25] whole and [0.25, 0.3] cut, then [0.8, 1] cut from the last quarter.
    ASSERT_EQ(pieces->size(), 3u);
    const auto at = [&](double u) { return evaluate_surface_point(tube, u, 0.5); };
    EXPECT_LE(distance((*pieces)[0].p0, at(0.0)), 1e-9);
    EXPECT_LE(distance((*pieces)[0].p3, at(0.25)), 1e-9);
    EXPECT_LE(distance((*pieces)[1].p3, at(0.3)), 1e-9);
    EXPECT_LE(distance((*pieces)[2].p0, at(0.8)), 1e-9);
    EXPECT_LE(distance((*pieces)[2].p3, at(1.0)), 1e-9);
    for (const CubicBezierSegment& piece : *pieces) {
        // This measures the distance to the surface alone; the end points checked above are what
        // tie the pieces to v = 0.5.
        for (const double s : kSamples) EXPECT_LE(distance_to_surface(tube, evaluate_cubic_bezier(piece, s)), 1e-9);
    }
    // A fixed value beyond the closed direction's domain is brought into it.
    const std::optional<std::vector<CubicBezierSegment>> moved =
        isoline_run_to_beziers(tube, run_at(1.25, std::nullopt, 0.2, 0.6), kTolerance);
    ASSERT_TRUE(moved);
    ASSERT_FALSE(moved->empty());
    // The domain is one unit long, so u = 1.25 is the same line as u = 0.25.
    EXPECT_LE(distance(moved->front().p0, evaluate_surface_point(tube, 0.25, 0.2)), 1e-9);
}

TEST(SampledIsolineBeziers, StraightPiecesCutWhereTheSurfaceJumps)
{
    struct Case {
        const char* what;
        double jump_at;  // u from which the surface lies 10 higher
        std::vector<std::pair<Vec3, Vec3>> pieces;
    };
    // Samples start 1/48 apart, and six halvings bring that to 1/3072, the gap left before each
    // jump. A jump at 2.0 lies beyond the run and cuts nothing. In the last case the only sample
    // past the jump is the end itself, and one point makes no piece.
    const Case cases[] = {
        {"no jump", 2.0, {{{0, 0.5, 0}, {1, 0.5, 0}}}},
        // Six densifying passes halve the step before the jump six times.
        {"a jump in the middle", 0.5, {{{0, 0.5, 0}, {0.5 - 1.0 / 3072, 0.5, 0}}, {{0.5, 10.5, 0}, {1, 10.5, 0}}}},
        {"a jump at the last sample leaves one point", 1.0, {{{0, 0.5, 0}, {1.0 - 1.0 / 3072, 0.5, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::FakeUvSurface surface([&](double u, double v) { return Vec3{u, v + (u >= c.jump_at ? 10.0 : 0.0), 0}; });
        IsocurveFace face;
        // The fallback scales its sampling tolerance by the face size, so the size has to be set
        // even though the face has no loops here.
        face.size = 1.0;
        const std::vector<CubicBezierSegment> out = sampled_isoline_beziers(face, surface, run_at(std::nullopt, 0.5, 0.0, 1.0));
        ASSERT_EQ(out.size(), c.pieces.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].p0, c.pieces[i].first);
            // Only x of the end gets a rounding allowance, since it comes from repeated halving.
            // The start points and y must match exactly.
            EXPECT_NEAR(out[i].p3.x, c.pieces[i].second.x, 1e-15);
            EXPECT_EQ(out[i].p3.y, c.pieces[i].second.y);
            // Control points at the thirds, together with unit weights, make the cubic a straight
            // segment traversed at constant speed.
            const Vec3 d = (out[i].p3 - out[i].p0) * (1.0 / 3.0);
            EXPECT_EQ(out[i].p1, out[i].p0 + d);
            EXPECT_EQ(out[i].p2, out[i].p0 + 2.0 * d);
            EXPECT_EQ(out[i].w0 + out[i].w1 + out[i].w2 + out[i].w3, 4.0);
        }
    }
}

TEST(SampledIsolineBeziers, CurvedRunsAreDensifiedToTheSamplingTolerance)
{
    // A circle of radius 1 at fixed v over a quarter turn, refined ends inside.
    const test::FakeUvSurface surface([](double u, double v) { return Vec3{std::cos(u), std::sin(u), v}; });
    IsocurveFace face;
    face.size = 2.0;
    IsocurvePiece run = run_at(std::nullopt, 0.0, 0.0, kPi / 2);
    // Sample 4 lies at 4 / 48 * pi / 2 = 0.131, so the refined start of 0.1 is a little before it.
    // The first piece has to begin at 0.1 and not at the sample.
    run.first = 4;
    run.start = 0.1;
    const std::vector<CubicBezierSegment> out = sampled_isoline_beziers(face, surface, run);
    ASSERT_GT(out.size(), 4u);
    EXPECT_EQ(out.front().p0, surface.point(0.1, 0.0));
    EXPECT_EQ(out.back().p3, surface.point(kPi / 2, 0.0));
    // The fallback samples to 6e-4 of the face size, which is 0.0012 for this size of 2.
    const double sampling = 2.0 * 6e-4;
    for (const CubicBezierSegment& s : out) {
        // The chord ends are surface samples and lie on the circle up to rounding. Only the inside
        // of a chord may leave it, and a chord is deepest at its middle, which is the point tested
        // next.
        EXPECT_NEAR(length(s.p0 - Vec3{0, 0, s.p0.z}), 1.0, 1e-12);
        // Densifying leaves chords within the sampling tolerance of the circle,
        // and simplifying moves them by at most that much again.
        EXPECT_LE(1.0 - length(evaluate_cubic_bezier(s, 0.5)), 2.0 * sampling);
    }
}

// One face on the surface bounded by the (u, v) rectangle from a to b, given
// by pcurves only.
TrimmedBrep square_face_brep(Surface surface, Vec2 a, Vec2 b)
{
    TrimmedBrep brep;
    brep.surfaces.emplace_back(std::move(surface));
    // The corners run counterclockwise when a is the lower left one. The four lines join them end
    // to end, and the modulo brings the last line back to the first corner.
    const std::vector<Vec2> corners{a, {b.x, a.y}, b, {a.x, b.y}};
    BrepLoop loop;
    for (std::size_t i = 0; i < 4; ++i) {
        brep.pcurves.emplace_back(test::uv_line(corners[i], corners[(i + 1) % 4]));
        BrepCoedge c;
        // The list starts empty and gets one line per turn, so the loop counter is also the
        // pcurve's index.
        c.pcurve = i;
        c.pcurve_t0 = 0.0;
        c.pcurve_t1 = 1.0;
        loop.coedges.push_back(brep.coedges.size());
        brep.coedges.push_back(c);
    }
    brep.loops.push_back(loop);
    brep.faces.push_back(BrepFace{0, {0}, false});
    return brep;
}

TEST(BuildFaceIsocurves, SurfacesWithoutExactIsolinesAreSampledOntoThem)
{
    // A half cylinder of radius 1 along x, swept as the sum of a line and an arc.
    Frame yz;
    yz.x_axis = {0, 1, 0};
    yz.y_axis = {0, 0, 1};
    yz.z_axis = {1, 0, 0};
    const Surface sum{Surface::Sum{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, Curve{Curve::Circle{1.0, 0.0, kPi, yz}}, {}}};
    const TrimmedBrep brep = square_face_brep(sum, {0.1, 0.5}, {0.9, 2.5});
    const std::optional<IsocurveFace> face = prepare_isocurve_face(brep, 0, std::nullopt);
    ASSERT_TRUE(face);
    // The size comes from the prepared face, so that the bound follows the same scale as the
    // sampling.
    const double sampling = face->size * 6e-4;
    const std::vector<CubicBezierSegment> segments = build_face_isocurves(brep, 1, kTolerance);
    // The lines along x come out as one straight piece each, the arcs as many.
    ASSERT_GT(segments.size(), 6u);
    for (const CubicBezierSegment& s : segments) {
        EXPECT_EQ(s.w0 + s.w1 + s.w2 + s.w3, 4.0);
        for (const double t : kSamples) {
            const Vec3 p = evaluate_cubic_bezier(s, t);
            // The arc has radius 1 around the x axis, so the distance from that axis is the
            // radius, and its error is compared with the sampling tolerance.
            EXPECT_LE(std::fabs(std::hypot(p.y, p.z) - 1.0), sampling);
            // The line of the sum runs from x = 0 to x = 1, so u is x itself, and the trim from
            // 0.1 to 0.9 in u can be checked directly on the points.
            EXPECT_GE(p.x, 0.1 - 1e-12);
            EXPECT_LE(p.x, 0.9 + 1e-12);
        }
    }
}

// Faces that name a surface or a pcurve beyond their lists (a defect of the
// file) are left out; the other faces draw as before.
TEST(BuildFaceIsocurves, FacesNamingMissingGeometryAreSkippedWithADiagnostic)
{
    const TrimmedBrep good = test::cylinder_trim_brep(test::TrimKind::pcurves);
    std::vector<std::string> none;
    const std::vector<CubicBezierSegment> expected = build_face_isocurves(good, 1, kTolerance, &none);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(none.empty());

    TrimmedBrep bad = good;
    // The cylinder has faces 0 to 2, so the two bad faces become 3 and 4, the numbers that the
    // diagnostics name. Both start as copies of the intact first face.
    bad.faces.push_back(bad.faces[0]);
    bad.faces.back().surface = 42;
    bad.faces.push_back(bad.faces[0]);
    // Loops and coedges are shared by index, so the broken coedge and the loop that uses it are
    // made as copies. Changing them in place would break face 0 too, and the comparison with the
    // intact model would fail.
    bad.coedges.push_back(bad.coedges[bad.loops[bad.faces[0].loops[0]].coedges[0]]);
    bad.coedges.back().pcurve = 99;
    bad.loops.push_back(bad.loops[bad.faces[0].loops[0]]);
    bad.loops.back().coedges[0] = bad.coedges.size() - 1;
    bad.faces.back().loops = {bad.loops.size() - 1};
    std::vector<std::string> diagnostics;
    const std::vector<CubicBezierSegment> got = build_face_isocurves(bad, 1, kTolerance, &diagnostics);
    EXPECT_EQ(diagnostics, (std::vector<std::string>{
                               "isocurves: face 3 names surface 42 of 3; face skipped",
                               "isocurves: face 4 names pcurve 99 of " + std::to_string(bad.pcurves.size()) +
                                   "; face skipped"}));
    // The same number of segments with the same starts shows that the skipped faces add nothing
    // and do not disturb the order of the others.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].p0, expected[i].p0);
    // The list of diagnostics is optional; without it the bad faces are still skipped quietly.
    EXPECT_NO_THROW(build_face_isocurves(bad, 1, kTolerance));

    // Faces whose loops the boundary builder makes are checked alike.
    const TrimmedBrep traced = test::cylinder_trim_brep(test::TrimKind::polylines);
    const std::size_t traced_count = build_face_isocurves(traced, 1, kTolerance).size();
    TrimmedBrep traced_bad = traced;
    // Face 0 is copied while its loops still need building, so the bad surface index also passes
    // through the boundary builder before the face is skipped.
    traced_bad.faces.push_back(traced_bad.faces[0]);
    traced_bad.faces.back().surface = 7;
    diagnostics.clear();
    EXPECT_EQ(build_face_isocurves(traced_bad, 1, kTolerance, &diagnostics).size(), traced_count);
    EXPECT_EQ(diagnostics, (std::vector<std::string>{"isocurves: face 3 names surface 7 of 3; face skipped"}));
}

TEST(BuildFaceIsocurves, FullCylinderShowsTwoLinesAlongAndThreeCirclesAround)
{
    const TrimmedBrep brep = test::cylinder_trim_brep(test::TrimKind::pcurves, 1.0, 2.0);
    const std::optional<IsocurveFace> face = prepare_isocurve_face(brep, 0, std::nullopt);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->v0, 0.0);
    EXPECT_EQ(face->v1, 2.0);
    const SurfaceAdaptor adaptor(*face->surface, false);
    std::vector<double> fixed_u, fixed_v;
    for (const IsocurvePiece& run : isocurve_face_runs(*face, adaptor, 1)) {
        // Runs that cover the full sample range show that the loop of an untrimmed cylinder cuts
        // nothing off the lines.
        EXPECT_EQ(run.first, 0u);
        EXPECT_EQ(run.last, kIsocurveLastSample);
        (run.fixed_u ? fixed_u : fixed_v).push_back(run.fixed_u ? *run.fixed_u : *run.fixed_v);
    }
    // The cylinder closes in u, so a line at pi would repeat the one at -pi and is left out. The
    // height does not close, so both of its ends and the middle get a circle.
    EXPECT_EQ(fixed_u, (std::vector<double>{-kPi, 0.0}));
    EXPECT_EQ(fixed_v, (std::vector<double>{0.0, 1.0, 2.0}));
    // Caps are planar and draw nothing: two straight pieces and three circles
    // of four conic quarters each.
    const std::vector<CubicBezierSegment> segments = build_face_isocurves(brep, 1, kTolerance);
    ASSERT_EQ(segments.size(), 14u);
    std::size_t conic = 0;
    // A middle weight other than 1 marks a conic piece; the straight pieces have weight 1.
    for (const CubicBezierSegment& s : segments) conic += s.w1 != 1.0 ? 1 : 0;
    EXPECT_EQ(conic, 12u);
}

TEST(IsocurveFaceRuns, LinesOfAFaceBeyondTheDomainAreBroughtIntoItsWindow)
{
    // A cylinder face whose loop lies at u in [3, 5], partly past the domain's
    // end pi: lines are cut over [3, 3 + 2 pi], and the line at u0 = -pi moves
    // to pi while the middle one, at 0, moves to 2 pi, outside the face.
    const Surface cylinder = test::standard_cylinder(1.0);
    // The face is put together by hand, with u0 and u1 holding the whole domain and not the extent
    // of the loop. Its lines are therefore placed by the domain and then moved to where the loop
    // lies.
    IsocurveFace face;
    face.outer = {{3, 0}, {5, 0}, {5, 1}, {3, 1}};
    face.surface = &cylinder;
    face.size = 2.0;
    face.u0 = -kPi;
    face.u1 = kPi;
    face.v1 = 1.0;
    const SurfaceAdaptor adaptor(cylinder, false);
    std::vector<IsocurvePiece> along, around;
    for (const IsocurvePiece& run : isocurve_face_runs(face, adaptor, 1)) (run.fixed_u ? along : around).push_back(run);
    ASSERT_EQ(along.size(), 1u);
    EXPECT_NEAR(*along[0].fixed_u, kPi, 1e-15);
    EXPECT_EQ(along[0].range, (std::pair{0.0, 1.0}));
    ASSERT_EQ(around.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(*around[i].fixed_v, 0.5 * static_cast<double>(i));
        // The range still holds the full window of one turn; the part inside the face comes from
        // the samples and the refined ends. Samples are 2 pi / 48 = 0.131 apart, so the last one
        // inside is the fifteenth, at 4.963, and only a refined end reaches 5.
        EXPECT_EQ(around[i].range, (std::pair{3.0, 3.0 + 2 * kPi}));
        EXPECT_NEAR(isoline_run_range(around[i]).first, 3.0, 1e-12);
        EXPECT_NEAR(isoline_run_range(around[i]).second, 5.0, 1e-12);
    }
}

TEST(BuildFaceIsocurves, EmptyPlanarAndDegenerateFacesDrawNothing)
{
    const TrimmedBrep cylinder = test::cylinder_trim_brep(test::TrimKind::pcurves);
    // A line density of zero asks for no isocurves, even on a curved face.
    EXPECT_TRUE(build_face_isocurves(cylinder, 0, kTolerance).empty());
    EXPECT_TRUE(build_face_isocurves(TrimmedBrep{}, 1, kTolerance).empty());
    EXPECT_TRUE(build_face_isocurves(test::box_trim_brep(test::TrimKind::pcurves), 1, kTolerance).empty());
    // This patch is a NURBS surface and not of the plane type, so flatness has to be found from
    // its shape.
    EXPECT_TRUE(build_face_isocurves(square_face_brep(test::nurbs_flat_patch(2.0), {0.1, 0.1}, {0.9, 0.9}), 1, kTolerance)
                    .empty());
    // A cylinder face whose only loop has two (u, v) points.
    TrimmedBrep sliver = cylinder;
    // The caps are dropped and the loop is cut to a single coedge, whose straight pcurve gives
    // just two points and so encloses no area.
    sliver.faces.resize(1);
    BrepLoop& loop = sliver.loops[sliver.faces[0].loops[0]];
    loop.coedges.resize(1);
    EXPECT_TRUE(build_face_isocurves(sliver, 1, kTolerance).empty());
}

TEST(IsocurveFaceLoops, OnlyFacesWithoutLoopsOrPcurvesAreBuilt)
{
    // Every coedge has a pcurve: nothing to build.
    for (const std::optional<IsocurveLoops>& e : isocurve_face_loops(test::cylinder_trim_brep(test::TrimKind::pcurves))) {
        EXPECT_FALSE(e);
    }
    // Polyline coedges without pcurves: the curved face and the caps get loops.
    const std::vector<std::optional<IsocurveLoops>> traced =
        isocurve_face_loops(test::cylinder_trim_brep(test::TrimKind::polylines));
    ASSERT_EQ(traced.size(), 3u);
    for (const std::optional<IsocurveLoops>& e : traced) {
        ASSERT_TRUE(e);
        // Fewer than three points could not bound an area.
        EXPECT_GE(e->outer.size(), 3u);
    }
    // Entries by B-rep face: a first face on an empty surface slot stays absent
    // even without loops, and the whole torus behind it is built.
    TrimmedBrep brep = test::whole_surface_brep(Surface{Surface::Torus{Frame{}, 3.0, 1.0}});
    // The empty slot gets index 1 and the torus keeps index 0. The face inserted in front names
    // slot 1, which moves the torus face to position 1.
    brep.surfaces.emplace_back(std::nullopt);
    brep.faces.insert(brep.faces.begin(), BrepFace{1, {}, false});
    // A face that names no surface at all is a separate case from one that names an empty slot;
    // both must keep their place in the result as absent entries.
    brep.faces.push_back(BrepFace{std::nullopt, {}, false});
    const std::vector<std::optional<IsocurveLoops>> loops = isocurve_face_loops(brep);
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_FALSE(loops[0]);
    ASSERT_TRUE(loops[1]);
    // The whole domain [-pi, pi]^2.
    double lo = 0, hi = 0;
    // Both coordinates go into one pair of extremes, which works because the torus has the same
    // domain in u and v. Starting from 0 is harmless, as the domain lies on both sides of it.
    for (const Vec2& p : loops[1]->outer) lo = std::fmin(lo, std::fmin(p.x, p.y)), hi = std::fmax(hi, std::fmax(p.x, p.y));
    EXPECT_EQ(lo, -kPi);
    EXPECT_EQ(hi, kPi);
    EXPECT_TRUE(loops[1]->holes.empty());
    EXPECT_FALSE(loops[2]);
}

// Every piece of every face lies on a curved surface of its B-rep within the
// tolerance passed, also where the loops come from the boundary builder.
TEST(BuildFaceIsocurves, PiecesLieOnTheirSurfaces)
{
    struct Case {
        std::string what;
        TrimmedBrep brep;
        // A lower bound on the number of pieces, needed because the distance checks below would
        // pass without testing anything if no piece came out.
        std::size_t min_segments;
    };
    const Case cases[] = {
        {"cylinder by pcurves", test::cylinder_trim_brep(test::TrimKind::pcurves), 14},
        {"cylinder by polylines", test::cylinder_trim_brep(test::TrimKind::polylines), 14},
        {"NURBS tube by pcurves", test::nurbs_tube_trim_brep(test::TrimKind::pcurves), 5},
        {"cone by polylines", test::cone_trim_brep(test::TrimKind::polylines), 3},
        {"sphere by pcurves", test::sphere_trim_brep(test::TrimKind::pcurves), 4},
        {"whole sphere", test::whole_surface_brep(test::standard_sphere(1.0)), 4},
        {"whole torus", test::whole_surface_brep(Surface{Surface::Torus{Frame{}, 3.0, 1.0}}), 8},
        {"drilled sphere", test::drilled_sphere_brep(), 4},
        {"torus rings", test::torus_rings_brep(test::TrimKind::polylines), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CubicBezierSegment> segments = build_face_isocurves(c.brep, 1, kTolerance);
        EXPECT_GE(segments.size(), c.min_segments);
        for (const CubicBezierSegment& s : segments) {
            for (const double t : kSamples) {
                const Vec3 p = evaluate_cubic_bezier(s, t);
                // A segment does not say which face it came from, so it is held against the
                // nearest curved surface. Planes are left out, so a piece lying only on a flat cap
                // fails.
                double nearest = std::numeric_limits<double>::infinity();
                for (const std::optional<Surface>& surface : c.brep.surfaces) {
                    if (surface && !surface->as<Surface::Plane>()) nearest = std::fmin(nearest, distance_to_surface(*surface, p));
                }
                EXPECT_LE(nearest, kTolerance) << "(" << p.x << ", " << p.y << ", " << p.z << ")";
            }
        }
    }
}

}  // namespace
}  // namespace morvalden
