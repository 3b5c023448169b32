// The two coedge tracers: by edge polyline and by pcurve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/coedge_source.h"
#include "support/surface_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;
using test::TrimKind;

// A B-rep of one face per given surface, each with one loop holding one coedge.
struct OneCoedgeBrep {
    TrimmedBrep brep;
    TrimSampleCache cache;
    BrepTrimLoops loops;

    std::vector<TrimSample> sample(std::size_t face, std::optional<Vec2>& previous, double tol) const
    {
        return loops.source(loops.faces[face].loops[0].sources[0]).sample_trim(previous, tol);
    }
};

void add_face(TrimmedBrep& b, std::uint64_t surface, BrepCoedge c)
{
    b.coedges.push_back(c);
    b.loops.push_back({{b.coedges.size() - 1}, false});
    b.faces.push_back({surface, {b.loops.size() - 1}, false});
}

// One face on s bounded by one coedge: pcurve from t0 to t1.
void one_pcurve_face(OneCoedgeBrep& o, Surface s, Curve pcurve, double t0 = 0.0, double t1 = 1.0)
{
    o.brep.surfaces = {std::move(s)};
    o.brep.pcurves = {std::move(pcurve)};
    BrepCoedge c;
    c.pcurve = 0;
    c.pcurve_t0 = t0;
    c.pcurve_t1 = t1;
    add_face(o.brep, 0, c);
    o.loops = build_brep_trim_loops(o.brep, o.cache);
}

bool on_circle_at_height(const std::vector<TrimSample>& s, double radius, double z)
{
    return std::all_of(s.begin(), s.end(), [&](const TrimSample& t) {
        return std::fabs(std::hypot(t.point.x, t.point.y) - radius) <= 1e-9 && std::fabs(t.point.z - z) <= 1e-12;
    });
}

TEST(PolylineCoedge, RefinesAgainstTheCurveOnlyWithATolerance)
{
    const TrimmedBrep brep = test::cylinder_trim_brep(TrimKind::polylines);
    TrimSampleCache cache;
    const BrepTrimLoops loops = build_brep_trim_loops(brep, cache);
    const TrimLoopSource& bottom = loops.source(loops.faces[0].loops[0].sources[0]);
    std::optional<Vec2> previous;
    // The eight-chord circle is rebuilt from its curve, fine enough for the tolerance.
    const std::vector<TrimSample> refined = bottom.sample_trim(previous, 1e-3);
    EXPECT_GT(refined.size(), 64u);
    EXPECT_TRUE(on_circle_at_height(refined, 1.0, 0.0));
    // A tolerance of 0 keeps the polyline; only the (u, v) refinement (at 1e-9) splits
    // its chords, moving the split points onto the circle: 8 chords of 256 pieces.
    TrimSampleCache fresh;
    const BrepTrimLoops again = build_brep_trim_loops(brep, fresh);
    previous.reset();
    const std::vector<TrimSample> raw = again.source(again.faces[0].loops[0].sources[0]).sample_trim(previous, 0.0);
    EXPECT_EQ(raw.size(), 8u * 256u + 1u);
    EXPECT_TRUE(on_circle_at_height(raw, 1.0, 0.0));
    EXPECT_EQ(raw.back().uv, *previous);
}

// An edge polyline with a point that has no finite (u, v) on the face gives
// no samples, as a coedge without a polyline would, rather than every
// segment beside it bisected to the full depth.
TEST(PolylineCoedge, APointWithoutFiniteParametersGivesNoSamples)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::size_t point;  // the polyline point changed; past the end changes every point
        double x;
        bool traced;
    };
    const Case cases[] = {{0, 1.0, true}, {2, nan, false}, {2, inf, false}, {0, nan, false}, {99, nan, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(&k - cases);
        TrimmedBrep brep = test::cylinder_trim_brep(TrimKind::polylines);
        const BrepCoedge& bottom = brep.coedges[brep.loops[brep.faces[0].loops[0]].coedges[0]];
        std::vector<Vec3>& polyline = brep.polylines[*bottom.polyline];
        for (std::size_t i = 0; i < polyline.size(); ++i) {
            if (i == k.point || k.point >= polyline.size()) polyline[i].x = k.x;
        }
        TrimSampleCache cache;
        const BrepTrimLoops loops = build_brep_trim_loops(brep, cache);
        std::optional<Vec2> previous = Vec2{9, 9};
        const std::vector<TrimSample> samples = loops.source(loops.faces[0].loops[0].sources[0]).sample_trim(previous, 1e-3);
        if (!k.traced) {
            EXPECT_TRUE(samples.empty());
            EXPECT_EQ(previous, (Vec2{9, 9}));
            continue;
        }
        EXPECT_TRUE(on_circle_at_height(samples, 1.0, 0.0));
        EXPECT_EQ(previous, samples.back().uv);
    }
}

TEST(PolylineCoedge, ThePreviousEndIsTheLastSampleAlsoWhereThePoleSnapMovedIt)
{
    // The seam of the sphere runs up to the north pole, whose own angle is
    // arbitrary; the snap gives it the seam's angle.
    const TrimmedBrep brep = test::sphere_trim_brep(TrimKind::polylines);
    TrimSampleCache cache;
    const BrepTrimLoops loops = build_brep_trim_loops(brep, cache);
    std::optional<Vec2> previous;
    const std::vector<TrimSample> seam = loops.source(loops.faces[0].loops[0].sources[0]).sample_trim(previous, 1e-3);
    ASSERT_FALSE(seam.empty());
    EXPECT_EQ(seam.back().point, (Vec3{0, 0, 1}));
    EXPECT_NEAR(seam.back().uv.x, kPi, 1e-12);
    EXPECT_EQ(previous, seam.back().uv);
}

TEST(PolylineCoedge, AFinePolylineOnAPlaneComesBackAsGiven)
{
    OneCoedgeBrep o;
    o.brep.surfaces = {test::standard_plane()};
    o.brep.polylines = {{{0, 0, 0}, {0.5, 0.25, 0}, {1, 0, 0}}};
    BrepCoedge c;
    c.polyline = 0;
    c.reversed = true;
    add_face(o.brep, 0, c);
    o.loops = build_brep_trim_loops(o.brep, o.cache);
    std::optional<Vec2> previous;
    const std::vector<TrimSample> s = o.sample(0, previous, 1e-3);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], (TrimSample{{1, 0}, {1, 0, 0}}));
    EXPECT_EQ(s[1], (TrimSample{{0.5, 0.25}, {0.5, 0.25, 0}}));
    EXPECT_EQ(s[2], (TrimSample{{0, 0}, {0, 0, 0}}));
    EXPECT_EQ(previous, (Vec2{0, 0}));
}

TEST(PolylineCoedge, TracesAcrossTheSeamOfAClosedNurbsSurfacePastItsDomain)
{
    const Surface tube = test::nurbs_tube(1.0, 1.0);
    OneCoedgeBrep o;
    o.brep.surfaces = {tube};
    std::vector<Vec3> arc;
    for (int i = -4; i <= 4; ++i) arc.push_back(evaluate_surface_point(tube, std::fmod(1.0 + 0.05 * i, 1.0), 0.5));
    o.brep.polylines = {arc};
    BrepCoedge c;
    c.polyline = 0;
    add_face(o.brep, 0, c);
    o.loops = build_brep_trim_loops(o.brep, o.cache);
    std::optional<Vec2> previous = Vec2{0.75, 0.5};  // the preceding coedge ended below the seam
    const std::vector<TrimSample> s = o.sample(0, previous, 1e-3);
    ASSERT_GE(s.size(), arc.size());
    EXPECT_NEAR(s.front().uv.x, 0.8, 1e-6);
    EXPECT_NEAR(s.back().uv.x, 1.2, 1e-6);
    for (std::size_t i = 1; i < s.size(); ++i) EXPECT_GT(s[i].uv.x, s[i - 1].uv.x);
    // Inner samples are the surface at the wrapped parameters; the ends are the polyline's.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        EXPECT_EQ(s[i].point, evaluate_surface_point(tube, std::fmod(s[i].uv.x, 1.0), s[i].uv.y));
    }
    EXPECT_EQ(s.front().point, arc.front());
    EXPECT_EQ(s.back().point, arc.back());
    EXPECT_EQ(previous, s.back().uv);
}

TEST(PcurveCoedge, ReversedStraightAndSnapped)
{
    OneCoedgeBrep o;
    o.brep.surfaces = {test::standard_plane()};
    o.brep.pcurves = {test::uv_line({0, 0}, {2, 0})};
    BrepCoedge c;
    c.pcurve = 0;
    c.pcurve_t0 = 0.25;
    c.pcurve_t1 = 0.75;
    c.reversed = true;
    add_face(o.brep, 0, c);
    // Stored vertices a hair away from the surface's points, in coedge order.
    o.brep.coedge_ends[0] = {{1.5, 1e-7, 0}, {0.5, -1e-7, 0}};
    o.loops = build_brep_trim_loops(o.brep, o.cache);
    std::optional<Vec2> previous = Vec2{9, 9};  // not read: a pcurve fixes its own parameters
    const std::vector<TrimSample> s = o.sample(0, previous, 1e-3);
    ASSERT_EQ(s.size(), 2u);  // a line on a plane between planes: no refinement
    EXPECT_EQ(s[0], (TrimSample{{1.5, 0}, {1.5, 1e-7, 0}}));
    EXPECT_EQ(s[1], (TrimSample{{0.5, 0}, {0.5, -1e-7, 0}}));
    EXPECT_EQ(previous, (Vec2{0.5, 0}));
    // Farther than the tolerance: no snapping.
    std::optional<Vec2> again;
    EXPECT_EQ(o.sample(0, again, 1e-8)[0].point, (Vec3{1.5, 0, 0}));
}

TEST(PcurveCoedge, TheEdgesSamplesOnASurfaceComeFromItsFirstUseThere)
{
    // The first use of an edge on a surface shares its pcurve's samples with
    // the partner samples of the edge's other faces: the second use of the
    // seam keeps its own side, and the samples do not depend on which face
    // is sampled first.
    const TrimmedBrep brep = test::cylinder_trim_brep(TrimKind::pcurves);
    const auto sample_all = [&](bool backwards) {
        TrimSampleCache cache;
        const BrepTrimLoops loops = build_brep_trim_loops(brep, cache);
        std::vector<std::vector<TrimSample>> out(loops.sources.size());
        for (std::size_t n = 0; n < loops.sources.size(); ++n) {
            const std::size_t i = backwards ? loops.sources.size() - 1 - n : n;
            std::optional<Vec2> previous;
            out[i] = loops.sources[i].sample_trim(previous, 1e-3);
        }
        return std::pair{std::move(out), loops.sources};
    };
    const auto [forwards, sources] = sample_all(false);
    const auto backwards = sample_all(true).first;
    for (std::size_t i = 0; i < forwards.size(); ++i) EXPECT_TRUE(backwards[i] == forwards[i]) << i;
    ASSERT_EQ(sources.size(), 6u);
    EXPECT_TRUE(std::get<PcurveCoedge>(sources[1].kind).is_partner);   // the seam at u = pi
    EXPECT_FALSE(std::get<PcurveCoedge>(sources[3].kind).is_partner);  // its second use, at u = -pi
    ASSERT_GE(forwards[3].size(), 2u);
    for (const TrimSample& t : forwards[3]) EXPECT_EQ(t.uv.x, -kPi);
    EXPECT_TRUE(on_circle_at_height(forwards[0], 1.0, 0.0));
    EXPECT_TRUE(on_circle_at_height(forwards[4], 1.0, 0.0));
}

TEST(PcurveCoedge, ARimTighterThanTheToleranceStaysRound)
{
    // The rim of a cylinder of radius 3, a straight pcurve once round it,
    // sampled to 2.3: the chord tests alone take it as a square. No piece
    // turns by over half a radian.
    OneCoedgeBrep o;
    one_pcurve_face(o, test::standard_cylinder(3.0), test::uv_line({-kPi, 0}, {kPi, 0}));
    std::optional<Vec2> previous;
    const std::vector<TrimSample> s = o.sample(0, previous, 2.3);
    ASSERT_GE(s.size(), 14u);
    for (std::size_t i = 1; i < s.size(); ++i) {
        const double turn = std::atan2(s[i].point.y, s[i].point.x) - std::atan2(s[i - 1].point.y, s[i - 1].point.x);
        EXPECT_LE(std::fabs(std::remainder(turn, 2 * kPi)), 0.5) << i;
    }
}

// The ellipse where the plane z = x cuts the unit cylinder, as the pcurve of
// a face on that plane; the cylinder face on the other side carries the edge
// by polyline only, so it takes part through hinted projection.
TEST(PcurveCoedge, CurvedNeighboursWithoutPartnerPcurveRefineTheChords)
{
    Frame slanted;
    slanted.x_axis = {std::numbers::sqrt2 / 2, 0, std::numbers::sqrt2 / 2};
    slanted.z_axis = {-std::numbers::sqrt2 / 2, 0, std::numbers::sqrt2 / 2};
    const auto make = [&](bool shared) {
        OneCoedgeBrep o;
        o.brep.surfaces = {Surface{Surface::Plane{slanted}}, test::standard_cylinder(1.0)};
        o.brep.pcurves = {Curve{Curve::Ellipse{std::numbers::sqrt2, 1.0, 0.0, kPi / 2, Frame{}}}};
        o.brep.polylines = {{{1, 0, 1}, {0, 1, 0}}};
        BrepCoedge c;
        c.pcurve = 0;
        c.pcurve_t0 = 0.0;
        c.pcurve_t1 = kPi / 2;
        c.edge = 3;
        add_face(o.brep, 0, c);
        BrepCoedge other;
        other.polyline = 0;
        other.edge = shared ? 3 : 4;
        add_face(o.brep, 1, other);
        o.loops = build_brep_trim_loops(o.brep, o.cache);
        return o;
    };
    const OneCoedgeBrep alone = make(false), shared = make(true);
    std::optional<Vec2> p1, p2;
    const std::vector<TrimSample> plain = alone.sample(0, p1, 1e-6);
    const std::vector<TrimSample> refined = shared.sample(0, p2, 1e-6);
    // The pcurve is followed along its own parameter until its chords hold the
    // tolerance, though the plane itself does not bend: every sample lies on
    // the ellipse, and so on the cylinder the neighbour samples the edge on.
    EXPECT_GT(plain.size(), 17u);
    for (const std::vector<TrimSample>* samples : {&plain, &refined}) {
        EXPECT_GE(samples->size(), plain.size());
        for (std::size_t i = 0; i < samples->size(); ++i) {
            const Vec3 p = (*samples)[i].point;
            EXPECT_NEAR(p.z, p.x, 1e-12);
            EXPECT_LE(std::hypot(p.x, p.y), 1.0 + 1e-12);
            if (i + 1 == samples->size()) continue;
            const Vec3 mid = (p + (*samples)[i + 1].point) * 0.5;
            EXPECT_LE(1.0 - std::hypot(mid.x, mid.y), 2e-6) << i;
        }
    }
    EXPECT_TRUE(std::all_of(plain.begin(), plain.end(), [](const TrimSample& s) {
        return std::fabs(std::hypot(s.point.x, s.point.y) - 1.0) <= 1e-12;
    }));
}

// A pcurve on the unit sphere that sweeps most of the way around the north
// pole just beside it: a straight step in (u, v) between two of its samples
// there maps to an arc around the pole, well off the edge. Every sample must
// lie on the pcurve's own image, where the neighbour face samples the edge.
TEST(PcurveCoedge, BesideAPoleTheSamplesStayOnThePcurve)
{
    Frame centre;
    centre.origin = {0.0, 1.2, 0.0};
    const Curve pcurve{Curve::Ellipse{2.0, 0.368, 0.0, kPi, centre}};
    OneCoedgeBrep o;
    o.brep.surfaces = {test::standard_sphere(1.0)};
    o.brep.pcurves = {pcurve};
    BrepCoedge c;
    c.pcurve = 0;
    c.pcurve_t0 = 0.0;
    c.pcurve_t1 = kPi;
    add_face(o.brep, 0, c);
    o.loops = build_brep_trim_loops(o.brep, o.cache);
    const double tol = 1e-3;
    std::vector<Vec3> image;
    for (int k = 0; k <= 200000; ++k) {
        const Vec3 uv = evaluate_curve_point(pcurve, kPi * k / 200000.0);
        image.push_back(evaluate_surface_point(o.brep.surfaces[0].value(), uv.x, uv.y));
    }
    std::optional<Vec2> previous;
    const std::vector<TrimSample> samples = o.sample(0, previous, tol);
    ASSERT_GT(samples.size(), 2u);
    double worst = 0.0;
    for (const TrimSample& s : samples) {
        double nearest = INFINITY;
        for (const Vec3& q : image) nearest = std::fmin(nearest, distance(s.point, q));
        worst = std::fmax(worst, nearest);
    }
    EXPECT_LE(worst, tol);
}

// A straight pcurve winding round the unit cylinder (a thread), from just
// before angle 0 to just after it some turns on: the middle of every turn
// lies beside the middle of the chord. The samples must follow the helix.
TEST(PcurveCoedge, AStraightPcurveWindingRoundACylinderFollowsItsTurns)
{
    for (const double turns : {2.0, 32.0}) {
        SCOPED_TRACE(turns);
        const Vec2 from{-0.1, 0.0}, to{2 * kPi * turns + 0.1, 1.0};
        OneCoedgeBrep o;
        one_pcurve_face(o, test::standard_cylinder(1.0), test::uv_line(from, to));
        const double tol = 0.01;
        std::optional<Vec2> previous;
        const std::vector<TrimSample> samples = o.sample(0, previous, tol);
        ASSERT_GE(samples.size(), 2u);
        EXPECT_EQ(samples.front().uv, from);
        EXPECT_EQ(samples.back().uv, to);
        double worst = 0.0;
        for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
            const TrimSample& a = samples[i];
            const TrimSample& b = samples[i + 1];
            for (int k = 1; k < 8; ++k) {
                const Vec2 uv = a.uv + (b.uv - a.uv) * (k / 8.0);
                const Vec3 p{std::cos(uv.x), std::sin(uv.x), uv.y};
                const Vec3 e = b.point - a.point;
                const double f = std::clamp(dot(p - a.point, e) / dot(e, e), 0.0, 1.0);
                worst = std::fmax(worst, distance(p, a.point + f * e));
            }
        }
        EXPECT_LE(worst, 2 * tol);
    }
}

// Each piece of a step spans at most a quarter turn, and a step has at most
// 1024 pieces: a pcurve winding round the cylinder more than 256 turns, in
// one step (a line) or over its steps together (a curve sampled in 16 steps
// of 20 turns each, or a polyline going back and forth), gives no samples, as
// a coedge without a pcurve would.
TEST(PcurveCoedge, WindingRoundMoreThanThePiecesCanFollowGivesNoSamples)
{
    const auto line_over = [](double turns) { return test::uv_line({0, 0}, {2 * kPi * turns, 1}); };
    const auto spline_over = [](double turns) {
        return Curve{nurbs_curve_new(1, {{0, 0, 0}, {2 * kPi * turns, 1, 0}}, std::vector<double>{1, 1}, {0, 0, 1, 1})};
    };
    // Eight steps to and fro, each of a quarter of the turns; it ends where it began.
    const auto zigzag_over = [](double turns) {
        Curve::Sampled z;
        for (int i = 0; i <= 8; ++i) {
            z.points.push_back({i % 2 == 0 ? 0.0 : 2 * kPi * turns / 8, i / 8.0, 0});
            z.parameters.push_back(i / 8.0);
        }
        return Curve{z};
    };
    struct Case {
        Curve pcurve;
        bool traced;
    };
    const Case cases[] = {
        {line_over(250), true},
        {line_over(300), false},
        {spline_over(250), true},
        {spline_over(320), false},
        {zigzag_over(250), true},
        {zigzag_over(260), false},
    };
    for (const Case& k : cases) {
        const Vec3 end = evaluate_curve_point(k.pcurve, 1.0);
        SCOPED_TRACE(&k - cases);
        OneCoedgeBrep o;
        one_pcurve_face(o, test::standard_cylinder(1.0), k.pcurve);
        std::optional<Vec2> previous = Vec2{9, 9};
        const std::vector<TrimSample> samples = o.sample(0, previous, 0.01);
        if (!k.traced) {
            EXPECT_TRUE(samples.empty());
            EXPECT_EQ(previous, (Vec2{9, 9}));
            continue;
        }
        ASSERT_GE(samples.size(), 4u * 250u);
        EXPECT_EQ(samples.back().uv, (Vec2{end.x, end.y}));
        EXPECT_EQ(previous, samples.back().uv);
    }
}

// A pcurve range reaching infinity, or a curve or surface giving NaN, leaves
// nothing to follow: no samples, as a coedge without a pcurve would give,
// rather than every step split to the most pieces.
TEST(PcurveCoedge, WithoutFiniteSamplesGivesNoSamples)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto spline_through = [](Vec3 middle) {
        return Curve{nurbs_curve_new(2, {{0.5, 0, 0}, middle, {0, 0.5, 0}}, std::vector<double>{1, 1, 1}, {0, 0, 0, 1, 1, 1})};
    };
    struct Case {
        Surface surface;
        Curve pcurve;
        double t0, t1;
        bool traced;
    };
    const Case cases[] = {
        {test::standard_plane(), test::circle_curve(0.5, 0.0), 0.0, 1.0, true},
        {test::standard_plane(), test::circle_curve(0.5, 0.0), inf, 0.5, false},
        {test::standard_plane(), test::circle_curve(0.5, 0.0), 0.0, nan, false},
        {test::standard_sphere(1.0), test::circle_curve(0.5, 0.0), -inf, inf, false},
        {test::standard_plane(), spline_through({0.5, 0.5, 0}), 0.0, 1.0, true},
        {test::standard_plane(), spline_through({nan, 0.5, 0}), 0.0, 1.0, false},
        {test::nurbs_flat_patch(1.0), spline_through({0.5, 0.5, 0}), 0.0, 1.0, true},
        {test::nurbs_flat_patch(inf), spline_through({0.5, 0.5, 0}), 0.0, 1.0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(&k - cases);
        OneCoedgeBrep o;
        one_pcurve_face(o, k.surface, k.pcurve, k.t0, k.t1);
        std::optional<Vec2> previous = Vec2{9, 9};
        const std::vector<TrimSample> samples = o.sample(0, previous, 0.001);
        if (!k.traced) {
            EXPECT_TRUE(samples.empty());
            EXPECT_EQ(previous, (Vec2{9, 9}));
            continue;
        }
        ASSERT_GE(samples.size(), 17u);
        EXPECT_LE(samples.size(), 4096u);
        EXPECT_EQ(previous, samples.back().uv);
    }
}

// A quarter band of the unit cylinder whose bottom edge is the quarter arc
// given as a badly parameterised rational quadratic, shared with a planar face
// below it; both trace it from a two-point polyline.
TEST(CoedgeSampling, BadlyParameterisedEdgeStaysWithinTheRefinementBounds)
{
    const double c = 0.01;
    TrimmedBrep b;
    b.surfaces = {test::standard_cylinder(1.0), test::standard_plane()};
    b.curves = {Curve{nurbs_curve_new(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                      std::vector<double>{1.0, c * std::numbers::sqrt2 / 2, c * c}, {0, 0, 0, 1, 1, 1})}};
    b.polylines = {{{1, 0, 0}, {0, 1, 0}}};
    BrepCoedge on_cylinder;
    on_cylinder.edge = 0;
    on_cylinder.curve = 0;
    on_cylinder.polyline = 0;
    BrepCoedge on_plane = on_cylinder;
    on_plane.reversed = true;
    add_face(b, 0, on_cylinder);
    add_face(b, 1, on_plane);
    for (const double tol : {1e-3, 1e-9}) {
        SCOPED_TRACE(tol);
        TrimSampleCache cache;
        const BrepTrimLoops loops = build_brep_trim_loops(b, cache);
        std::optional<Vec2> previous;
        const std::vector<TrimSample> side = loops.source(0).sample_trim(previous, tol);
        previous.reset();
        std::vector<TrimSample> below = loops.source(1).sample_trim(previous, tol);
        // At most the uniform cap of points from the curve, each chord split at
        // most 256 times in (u, v); the plane, being flat, splits nothing.
        EXPECT_LE(side.size(), 256 * 65536 + 1);
        EXPECT_LE(below.size(), 65536u + 1);
        EXPECT_TRUE(on_circle_at_height(side, 1.0, 0.0));
        EXPECT_TRUE(on_circle_at_height(below, 1.0, 0.0));
        EXPECT_EQ(side.front().point, (Vec3{1, 0, 0}));
        EXPECT_EQ(side.back().point, (Vec3{0, 1, 0}));
        EXPECT_EQ(below.front().point, (Vec3{0, 1, 0}));
        if (below.size() == 65536u + 1) continue;  // capped: the cylinder refines on in (u, v)
        // Below the cap the curve polyline suits both faces: the same points from both sides.
        std::reverse(below.begin(), below.end());
        ASSERT_EQ(below.size(), side.size());
        for (std::size_t i = 0; i < side.size(); ++i) ASSERT_LE(distance(side[i].point, below[i].point), 1e-12);
    }
}

}  // namespace
}  // namespace morvalden
