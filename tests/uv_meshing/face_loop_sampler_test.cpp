#include "uv_meshing/boundary/face_loop_sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "uv_meshing/boundary/face_boundary.h"
#include "brep_model/trimmed_brep/coedge_source.h"
#include "parameter_space/uv_surface.h"
#include "support/fake_trim_loop_source.h"
#include "support/fake_uv_surface.h"
#include "support/surface_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::FakeTrimLoopSource;
using test::kPi;

// Samples on the plane point(u, v) = (u, v, 0).
std::vector<TrimSample> plane_samples(const std::vector<Vec2>& uv)
{
    std::vector<TrimSample> s;
    for (const Vec2& p : uv) s.push_back({p, {p.x, p.y, 0.0}});
    return s;
}

std::vector<const TrimLoopSource*> pointers(const std::vector<FakeTrimLoopSource>& sources)
{
    std::vector<const TrimLoopSource*> p;
    for (const FakeTrimLoopSource& s : sources) p.push_back(&s);
    return p;
}

struct Tables {
    EdgePolylineMap edges;
    SegmentSet segments;
};

LoopSamples sample(const std::vector<FakeTrimLoopSource>& sources, const UvSurface& surface, Tables& run,
                   double tolerance = 1e-3)
{
    std::optional<Vec2> start;
    return sample_face_loop(pointers(sources), surface, run.edges, start, tolerance, run.segments);
}

// The unit square as four straight edges with keys 1 .. 4, the second edge
// with a middle sample.
std::vector<FakeTrimLoopSource> unit_square()
{
    std::vector<FakeTrimLoopSource> s{
        FakeTrimLoopSource(plane_samples({{0, 0}, {1, 0}}), 1),
        FakeTrimLoopSource(plane_samples({{1, 0}, {1, 0.5}, {1, 1}}), 2),
        FakeTrimLoopSource(plane_samples({{1, 1}, {0, 1}}), 3),
        FakeTrimLoopSource(plane_samples({{0, 1}, {0, 0}}), 4),
    };
    for (FakeTrimLoopSource& f : s) f.straight = true;
    return s;
}

TEST(SampleFaceLoop, FirstSamplingStoresEdgesAndDropsSharedEnds)
{
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    Tables run;
    const std::vector<FakeTrimLoopSource> square = unit_square();
    const LoopSamples loop = sample(square, plane, run);
    EXPECT_EQ(loop.uv, (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0, 1}}));
    EXPECT_EQ(loop.points.size(), loop.uv.size());
    EXPECT_TRUE(loop.closed);
    EXPECT_EQ(loop.new_keys, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(run.edges.at(2), (std::vector<Vec3>{{1, 0, 0}, {1, 0.5, 0}, {1, 1, 0}}));
    // Segments of straight edges, one per sample step.
    EXPECT_EQ(run.segments.size(), 5u);
    EXPECT_TRUE(run.segments.contains({1, 0.5, 0}, {1, 0, 0}));
    // The start value runs from source to source.
    EXPECT_FALSE(square[0].starts_seen[0]);
    EXPECT_EQ(square[1].starts_seen[0], (Vec2{1, 0}));
}

TEST(SampleFaceLoop, ACoedgeWithoutSamplesAddsNothing)
{
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    std::vector<FakeTrimLoopSource> square = unit_square();
    Tables first;
    const LoopSamples full = sample(square, plane, first);
    square.insert(square.begin() + 2, FakeTrimLoopSource({}, 9));
    Tables run;
    const LoopSamples with_empty = sample(square, plane, run);
    EXPECT_EQ(with_empty.uv, full.uv);
    EXPECT_EQ(with_empty.points, full.points);
    EXPECT_FALSE(run.edges.contains(9));
    EXPECT_EQ(square[2].sample_calls, 1);
}

TEST(SampleFaceLoop, ALaterFaceReusesTheStoredPointsOfAnEdge)
{
    // The first face stored edge 7 as three points with a middle bump; the
    // second face's fine sampling of the edge runs the other way, with other
    // parameters.
    Tables run;
    run.edges[7] = {{0, 0, 0}, {0.5, 0.0001, 0}, {1, 0, 0}};
    const test::FakeUvSurface plane = test::scaled_plane(2.0, 2.0);  // (u, v) = half the 3-D point
    FakeTrimLoopSource edge(plane_samples({{0.5, 0}, {0, 0}}), 7);
    edge.fine = {{{{0.5, 0.0}, {1, 0, 0}}, {{0.25, 0.0}, {0.5, 0, 0}}, {{0.0, 0.0}, {0, 0, 0}}}};
    const std::vector<FakeTrimLoopSource> sources{edge};
    const LoopSamples loop = sample(sources, plane, run, 1e-3);
    // The stored 3-D points exactly, in this coedge's direction, placed on the fine sampling.
    EXPECT_EQ(loop.points, (std::vector<Vec3>{{1, 0, 0}, {0.5, 0.0001, 0}, {0, 0, 0}}));
    ASSERT_EQ(loop.uv.size(), 3u);
    EXPECT_NEAR(loop.uv[1].x, 0.25, 1e-12);
    EXPECT_EQ(sources[0].sample_calls, 0);
    EXPECT_EQ(sources[0].tolerances_seen, (std::vector<double>{1e-3 * 0.05}));
    EXPECT_TRUE(loop.new_keys.empty());
    EXPECT_EQ(run.edges.at(7).size(), 3u);
}

TEST(SampleFaceLoop, AStoredEdgeIsReusedOnlyWithinItsDeviation)
{
    // dev = max(8 t, 0.002 length, 2 edge tolerance) around the fine sampling.
    struct Case {
        const char* name;
        double length;
        double edge_tolerance;
        double offset;
        bool reused;
    };
    const double t = 0.01;
    const Case cases[] = {
        {"within 8 t", 1.0, 0.0, 0.079, true},
        {"beyond 8 t", 1.0, 0.0, 0.081, false},
        {"within 0.002 length", 100.0, 0.0, 0.199, true},
        {"beyond 0.002 length", 100.0, 0.0, 0.201, false},
        {"within twice the edge tolerance", 1.0, 0.05, 0.099, true},
        {"beyond twice the edge tolerance", 1.0, 0.05, 0.101, false},
    };
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    for (const Case& c : cases) {
        Tables run;
        run.edges[3] = {{0, 0, 0}, {c.length / 2, c.offset, 0}, {c.length, 0, 0}};
        FakeTrimLoopSource edge(plane_samples({{0, 0}, {c.length, 0}}), 3);
        edge.tolerance_of_edge = c.edge_tolerance;
        const std::vector<FakeTrimLoopSource> sources{edge};
        const LoopSamples loop = sample(sources, plane, run, t);
        EXPECT_EQ(loop.points.size(), c.reused ? 3u : 2u) << c.name;
        // A failed reuse samples afresh and leaves the stored entry alone.
        EXPECT_EQ(sources[0].fine_calls, 1) << c.name;
        EXPECT_EQ(sources[0].sample_calls, c.reused ? 0 : 1) << c.name;
        EXPECT_EQ(run.edges.at(3).size(), 3u) << c.name;
        EXPECT_TRUE(loop.new_keys.empty()) << c.name;
    }
}

// Two faces on the unit cylinder (or its NURBS form, whose seam lies at angle
// 0) between the angles a0 and a1, one from z = 0 to 1 and one from 1 to 2,
// sharing the arc at z = 1 (edge 1), each face's other edges its own; every
// coedge traced by its polyline.
TrimmedBrep stacked_arc_faces(double a0, double a1, bool nurbs)
{
    const auto at = [](double a, double z) { return Vec3{std::cos(a), std::sin(a), z}; };
    test::TrimBrepBuilder b(test::TrimKind::polylines);
    std::uint64_t arc[3], left[2], right[2];
    for (int z = 0; z < 3; ++z) {
        arc[z] = b.add_edge(test::circle_curve(1.0, z, a0, a1),
                            test::circle_polyline(1.0, z, a0, a1, 8, at(a0, z), at(a1, z)));
    }
    for (int z = 0; z < 2; ++z) {
        left[z] = b.add_edge(Curve{Curve::Line{at(a0, z), at(a0, z + 1)}}, {at(a0, z), at(a0, z + 1)});
        right[z] = b.add_edge(Curve{Curve::Line{at(a1, z), at(a1, z + 1)}}, {at(a1, z), at(a1, z + 1)});
    }
    const Curve unused = test::uv_line({0, 0}, {1, 0});
    for (int z = 0; z < 2; ++z) {
        b.begin_face(b.add_surface(nurbs ? test::nurbs_tube(1.0, 2.0) : test::standard_cylinder(1.0)));
        b.begin_loop();
        b.add_use(arc[z], false, unused);
        b.add_use(right[z], false, unused);
        b.add_use(arc[z + 1], true, unused);
        b.add_use(left[z], true, unused);
    }
    return b.take();
}

TEST(SampleFaceLoop, ATracedEdgeStoredByAnotherFaceIsPlacedOnItsPoints)
{
    // The second face meets the first on the stored points: each placed on its
    // own surface, in its own direction, continuous across the seam.
    struct Case {
        const char* name;
        double a0, a1;
        bool nurbs;
        bool upper_first;
    };
    const Case cases[] = {
        {"front, lower face first", -kPi / 2, kPi / 2, false, false},
        {"front, upper face first", -kPi / 2, kPi / 2, false, true},
        {"across the seam, lower face first", kPi / 2, 3 * kPi / 2, false, false},
        {"across the seam, upper face first", kPi / 2, 3 * kPi / 2, false, true},
        {"NURBS, across the seam, lower face first", -kPi / 2, kPi / 2, true, false},
        {"NURBS, across the seam, upper face first", -kPi / 2, kPi / 2, true, true},
        {"NURBS, away from the seam", kPi / 2, 3 * kPi / 2, true, true},
    };
    const double tol = 1e-3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrimmedBrep brep = stacked_arc_faces(c.a0, c.a1, c.nurbs);
        TrimSampleCache cache;
        const BrepTrimLoops loops = build_brep_trim_loops(brep, cache);
        ASSERT_EQ(loops.faces.size(), 2u);
        Tables run;
        LoopSamples sampled[2];
        for (const std::size_t f : c.upper_first ? std::vector<std::size_t>{1, 0} : std::vector<std::size_t>{0, 1}) {
            const FaceTrimLoops& face = loops.faces[f];
            std::vector<const TrimLoopSource*> sources;
            for (const std::size_t i : face.loops[0].sources) sources.push_back(&loops.source(i));
            const SurfaceAdaptor surface(*face.surface.surface, false, face.surface.closed);
            std::optional<Vec2> start;
            sampled[f] = sample_face_loop(sources, surface, run.edges, start, tol, run.segments);
            EXPECT_TRUE(sampled[f].closed);
        }
        const std::size_t second = c.upper_first ? 0 : 1;
        const LoopSamples& loop = sampled[second];
        const std::vector<Vec3>& stored = run.edges.at(1);
        ASSERT_GT(stored.size(), 8u);  // the arc was refined before it was stored
        // Each stored point once in the second loop, in the loop's order, which
        // runs along the arc against the first face's.
        std::vector<std::size_t> found;
        for (const Vec3& p : stored) {
            const auto it = std::find(loop.points.begin(), loop.points.end(), p);
            ASSERT_NE(it, loop.points.end());
            found.push_back(static_cast<std::size_t>(it - loop.points.begin()));
        }
        const std::size_t n = loop.points.size();
        for (std::size_t i = 1; i < found.size(); ++i) EXPECT_EQ((found[i] + 1) % n, found[i - 1]) << i;
        // The face's view of its surface, which takes (u, v) beyond a seam;
        // the bound is the one the projection accepts without a retry.
        const SurfaceRef& own = loops.faces[second].surface;
        const SurfaceAdaptor surface(*own.surface, false, own.closed);
        for (const std::size_t i : found) {
            EXPECT_LE(distance(surface.point(loop.uv[i].x, loop.uv[i].y), loop.points[i]), 1e-3 * tol) << i;
        }
        for (std::size_t i = 1; i < n; ++i) EXPECT_LE(std::fabs(loop.uv[i].x - loop.uv[i - 1].x), 0.5) << i;
    }
}

TEST(SampleFaceLoop, ASeamUsedTwiceTakesTheFirstUseShiftedByOnePeriod)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const BareSurfaceUv surface(cylinder);
    const Vec3 b{-1, 0, 0}, t{-1, 0, 1};
    const auto at = [&](double u, double v) { return surface.point(u, v); };
    std::vector<TrimSample> bottom, top;
    for (int i = 0; i <= 8; ++i) {
        const double u = -kPi + kPi * i / 4;
        bottom.push_back({{u, 0}, i == 0 || i == 8 ? b : at(u, 0)});
        top.push_back({{-u, 1}, i == 0 || i == 8 ? t : at(-u, 1)});
    }
    FakeTrimLoopSource down({{{-kPi, 1}, t}, {{-kPi, 0}, b}}, 2);
    // The second use's own parameters are a little off the seam.
    down.fine = {{{{-kPi + 1e-7, 1}, t}, {{-kPi + 1e-7, 0.5}, {-1, 0, 0.5}}, {{-kPi + 1e-7, 0}, b}}};
    const std::vector<FakeTrimLoopSource> sources{FakeTrimLoopSource(bottom, 1),
                                                  FakeTrimLoopSource({{{kPi, 0}, b}, {{kPi, 1}, t}}, 2),
                                                  FakeTrimLoopSource(top, 3), down};
    Tables run;
    const LoopSamples loop = sample(sources, surface, run, 1e-3);
    ASSERT_EQ(loop.uv.size(), 18u);
    EXPECT_TRUE(loop.closed);
    // After the top circle, the seam going down lies exactly one period below the way up.
    EXPECT_EQ(loop.uv[17], (Vec2{kPi - 2 * kPi, 1}));
    EXPECT_EQ(loop.uv[0], (Vec2{-kPi, 0}));
    EXPECT_EQ(loop.new_keys, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(SampleFaceLoop, AStoredClosedEdgeKeepsItsEndsAtTheEndsOfTheFineSampling)
{
    // A band of the unit cylinder: the bottom circle (edge 1) was stored by
    // the neighbouring face, whose vertex lies a rounding step before the
    // seam, so it lies on the last fine segment rather than the first.
    const Surface cylinder = test::standard_cylinder(1.0);
    const BareSurfaceUv surface(cylinder);
    const Vec3 b{-1, 0, 1}, t{-1, 0, 2};
    const auto at = [&](double u, double v) { return surface.point(u, v); };
    std::vector<TrimSample> fine, top;
    std::vector<Vec3> circle;
    for (int i = 0; i <= 8; ++i) {
        const double u = -kPi + kPi * i / 4;
        fine.push_back({{u, 1}, i == 0 || i == 8 ? b : at(u, 1)});
        top.push_back({{-u, 2}, i == 0 || i == 8 ? t : at(-u, 2)});
        circle.push_back(fine.back().point);
    }
    circle.front() = b + 1e-9 * (fine[7].point - b);
    for (const bool stored_backwards : {false, true}) {
        SCOPED_TRACE(stored_backwards ? "stored the other way" : "stored this way");
        Tables run;
        run.edges[1] = stored_backwards ? std::vector<Vec3>(circle.rbegin(), circle.rend()) : circle;
        FakeTrimLoopSource bottom(fine, 1);
        bottom.fine = fine;
        const std::vector<FakeTrimLoopSource> sources{bottom, FakeTrimLoopSource({{{kPi, 1}, b}, {{kPi, 2}, t}}, 2),
                                                      FakeTrimLoopSource(top, 3),
                                                      FakeTrimLoopSource({{{-kPi, 2}, t}, {{-kPi, 1}, b}}, 4)};
        const LoopSamples loop = sample(sources, surface, run, 1e-3);
        EXPECT_EQ(sources[0].sample_calls, 0);  // the stored points were reused
        ASSERT_FALSE(loop.uv.empty());
        EXPECT_EQ(loop.uv.front(), (Vec2{-kPi, 1}));
        // No step strokes back across the band, which would cut the face.
        for (std::size_t i = 1; i < loop.uv.size(); ++i) EXPECT_LE(std::fabs(loop.uv[i].x - loop.uv[i - 1].x), kPi / 2) << i;
    }
}

TEST(SampleFaceLoop, ALoopAcrossASpherePoleGetsItsPoleDoubledAndClosesInUv)
{
    // A cap: the latitude v1 around once, up the seam to the pole and down it
    // again; the way down was sampled next to the way up (u = pi), so the loop
    // ends a period from its start.
    const Surface sphere = test::standard_sphere(1.0);
    const BareSurfaceUv surface(sphere);
    const double v1 = 0.5, vm = (v1 + kPi / 2) / 2;
    const Vec3 start = surface.point(-kPi, v1), mid = surface.point(kPi, vm), pole = surface.point(kPi, kPi / 2);
    std::vector<TrimSample> latitude;
    for (int i = 0; i <= 8; ++i) {
        const double u = -kPi + kPi * i / 4;
        latitude.push_back({{u, v1}, i == 0 || i == 8 ? start : surface.point(u, v1)});
    }
    const std::vector<TrimSample> up{{{kPi, v1}, start}, {{kPi, vm}, mid}, {{kPi, kPi / 2}, pole}};
    const std::vector<TrimSample> down{up.rbegin(), up.rend()};
    const std::vector<FakeTrimLoopSource> sources{FakeTrimLoopSource(latitude, 1), FakeTrimLoopSource(up, 2),
                                                  FakeTrimLoopSource(down, 2)};
    Tables run;
    const LoopSamples loop = sample(sources, surface, run, 1e-3);
    EXPECT_TRUE(loop.closed);
    ASSERT_EQ(loop.uv.size(), 13u);
    EXPECT_EQ(loop.uv[10], (Vec2{kPi, kPi / 2}));
    EXPECT_EQ(loop.uv[11], (Vec2{kPi - 2 * kPi, kPi / 2}));
    EXPECT_EQ(loop.points[10], pole);
    EXPECT_EQ(loop.points[11], pole);
    EXPECT_EQ(loop.uv[12].x, kPi - 2 * kPi);
    EXPECT_EQ(loop.uv[0], (Vec2{-kPi, v1}));
}

TEST(SampleFaceLoop, ASeamRetracedBetweenTwoPolesUnfoldsIntoTheWholePeriod)
{
    // A whole sphere traced by edge polylines: up the seam, the north pole,
    // down the same seam, the south pole. Both uses of the seam come out at
    // u = pi and the poles carry any angle, so the loop folds onto one line.
    const Surface sphere = test::standard_sphere(1.0);
    const BareSurfaceUv surface(sphere);
    const Vec3 south{0, 0, -1}, north{0, 0, 1};
    std::vector<TrimSample> up;
    for (int i = 0; i <= 8; ++i) {
        const double v = -kPi / 2 + kPi * i / 8;
        up.push_back({{kPi, v}, i == 0 ? south : i == 8 ? north : surface.point(kPi, v)});
    }
    const std::vector<TrimSample> down{up.rbegin(), up.rend()};
    struct Case {
        const char* name;
        std::vector<FakeTrimLoopSource> sources;
    };
    const std::vector<Case> cases{
        {"poles of two samples", {FakeTrimLoopSource(up, 1), FakeTrimLoopSource({{{0, kPi / 2}, north}, {{0, kPi / 2}, north}}),
                                  FakeTrimLoopSource(down, 1), FakeTrimLoopSource({{{0, -kPi / 2}, south}, {{0, -kPi / 2}, south}})}},
        {"starting on a pole at another angle",
         {FakeTrimLoopSource({{{0, -kPi / 2}, south}, {{0.5, -kPi / 2}, south}}), FakeTrimLoopSource(up, 1),
          FakeTrimLoopSource(down, 1)}},
        {"no pole coedges, starting mid-seam",
         {FakeTrimLoopSource({up.begin() + 4, up.end()}, 2), FakeTrimLoopSource(down, 1),
          FakeTrimLoopSource({up.begin(), up.begin() + 5}, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables run;
        const LoopSamples loop = sample(c.sources, surface, run, 1e-3);
        EXPECT_TRUE(loop.closed);
        ASSERT_EQ(loop.uv.size(), loop.points.size());
        // The loop bounds the whole domain, both ways round in the test's two orders.
        EXPECT_NEAR(std::fabs(twice_signed_area(loop.uv)) / 2, 2 * kPi * kPi, 1e-9);
        for (std::size_t i = 0; i < loop.uv.size(); ++i) {
            EXPECT_LE(distance(surface.point(loop.uv[i].x, loop.uv[i].y), loop.points[i]), 1e-12) << i;
            EXPECT_GE(loop.uv[i].x, -kPi) << i;
            EXPECT_LE(loop.uv[i].x, kPi) << i;
        }
    }
}

TEST(SampleFaceLoop, RunsAtOnePointGetEvenParameters)
{
    // An apex run of four samples at one 3-D point with bunched parameters.
    const test::FakeUvSurface cone([](double u, double v) {
        return Vec3{(1 - v) * std::cos(u), (1 - v) * std::sin(u), v};
    });
    const Vec3 apex = cone.point(0, 1);
    // Three coedges of at most three samples each (never simplified).
    const std::vector<FakeTrimLoopSource> sources{
        FakeTrimLoopSource({{{3, 0}, cone.point(3, 0)}, {{0, 0}, cone.point(0, 0)}, {{0, 1}, apex}}),
        FakeTrimLoopSource({{{0, 1}, apex}, {{0.1, 1}, apex}, {{0.2, 1}, apex}}),
        FakeTrimLoopSource({{{0.2, 1}, apex}, {{3, 1}, apex}, {{3, 0}, cone.point(3, 0)}})};
    Tables run;
    const LoopSamples loop = sample(sources, cone, run);
    // The inner two samples of the apex run are spread between u = 0 and u = 3.
    ASSERT_EQ(loop.uv.size(), 6u);
    EXPECT_EQ(loop.uv[3], (Vec2{1, 1}));
    EXPECT_EQ(loop.uv[4], (Vec2{2, 1}));
}

TEST(SampleFaceLoop, EveryCoedgeRunJoinsTheLoopInOrder)
{
    // Polygons of 3 to 13 coedges, every other one with a middle sample: the
    // runs are joined, and the straight ones' segments filed, after all are
    // sampled, whether their count fits the sampler's inline room or not.
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    for (const int n : {3, 8, 9, 13}) {
        SCOPED_TRACE(n);
        const auto corner = [&](int k) {
            const double a = 2 * kPi * (k % n) / n;
            return Vec2{0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a)};
        };
        std::vector<FakeTrimLoopSource> sources;
        std::vector<Vec2> expected;
        for (int k = 0; k < n; ++k) {
            const Vec2 a = corner(k), b = corner(k + 1);
            expected.push_back(a);
            std::vector<Vec2> run{a, b};
            if (k % 2 == 0) {
                run.insert(run.begin() + 1, (a + b) * 0.5);
                expected.push_back((a + b) * 0.5);
            }
            sources.emplace_back(plane_samples(run));
            // Every third coedge is straight and files its segments.
            sources.back().straight = k % 3 == 0;
        }
        Tables run;
        const LoopSamples loop = sample(sources, plane, run);
        EXPECT_TRUE(loop.closed);
        EXPECT_EQ(loop.uv, expected);
        ASSERT_EQ(loop.points.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(loop.points[i], (Vec3{expected[i].x, expected[i].y, 0}));
        }
        std::size_t filed = 0;
        for (const FakeTrimLoopSource& source : sources) {
            if (!source.straight) continue;
            const std::vector<TrimSample>& s = source.responses.front();
            for (std::size_t i = 0; i + 1 < s.size(); ++i, ++filed) {
                EXPECT_TRUE(run.segments.contains(s[i].point, s[i + 1].point));
            }
        }
        EXPECT_EQ(run.segments.size(), filed);
    }
}

TEST(UvPointsCoincideOnSurface, Cases)
{
    const Surface cylinder = test::standard_cylinder(1.0), sphere = test::standard_sphere(1.0);
    const BareSurfaceUv on_cylinder(cylinder), on_sphere(sphere);
    struct Case {
        const char* name;
        const UvSurface* surface;
        Vec2 a;
        Vec2 b;
        bool expected;
    };
    const Case cases[] = {
        {"one point, parameters a period apart on a seam", &on_cylinder, {kPi, 0.5}, {-kPi, 0.5}, false},
        {"the same parameters", &on_cylinder, {1, 0.5}, {1, 0.5}, false},
        {"different points", &on_cylinder, {1, 0.5}, {1.5, 0.5}, false},
        {"across a pole", &on_sphere, {0.0, kPi / 2}, {1.0, kPi / 2}, false},
        {"nearly the same place", &on_cylinder, {1, 0.5}, {1 + 1e-12, 0.5}, true},
    };
    for (const Case& c : cases) {
        const Vec3 x = c.surface->point(c.a.x, c.a.y);
        EXPECT_EQ(uv_points_coincide_on_surface(x, *c.surface, c.a, c.b, 1e-9), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace morvalden
