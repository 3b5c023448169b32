// The face boundary builder driven by canned trim loop sources, one path at a time.
#include "uv_meshing/period/face_boundary_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "uv_meshing/period/loop_pole_test.h"
#include "parameter_space/uv_surface.h"
#include "support/fake_trim_loop_source.h"
#include "support/fake_uv_surface.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::FakeTrimLoopSource;
using test::kPi;
constexpr double kTwoPi = 2.0 * kPi;

// Samples of a closed (u, v) polygon on the surface, the first point repeated at the end.
std::vector<TrimSample> closed_samples(const UvSurface& s, std::vector<Vec2> uv)
{
    uv.push_back(uv.front());
    std::vector<TrimSample> out;
    for (const Vec2& p : uv) out.push_back({p, s.point(p.x, p.y)});
    out.back().point = out.front().point;
    return out;
}

// Owns what the prepared face only refers to: the loops hold spans into `pointers`, which point
// into `sources`. Adding a source after prepare may move the vector and leave those pointers
// dangling, so prepare has to run again before the face is used.
struct FakeFace {
    std::vector<FakeTrimLoopSource> sources;  // one coedge per loop
    std::vector<bool> holes;
    std::vector<const TrimLoopSource*> pointers;  // what the face's loops list
    PreparedFace face;

    // Pointers into `sources`: call once the sources are in place.
    const PreparedFace& prepare(const UvSurface& surface, bool reversed = false)
    {
        // Starting from an empty face and list lets prepare be repeated without the earlier loops
        // piling up.
        face = {};
        pointers.clear();
        // The list is filled completely before a span is taken from it, because growth could move
        // the storage under spans already handed out.
        for (const FakeTrimLoopSource& s : sources) pointers.push_back(&s);
        // Loop i sees the one-element span at i. The cast turns the proxy that vector<bool>
        // returns into a plain bool.
        for (std::size_t i = 0; i < sources.size(); ++i) face.loops.push_back({std::span(pointers).subspan(i, 1), bool(holes[i])});
        // Kept as a pointer, so the caller's surface has to outlive the builds that use this face.
        face.surface = &surface;
        face.reversed = reversed;
        return face;
    }
    // A key makes the coedge's stored polyline findable afterwards: the retry test passes 7 and
    // reads t.edges.at(7).
    void add(std::vector<TrimSample> samples, bool hole, std::optional<std::uint64_t> key = std::nullopt)
    {
        sources.emplace_back(std::move(samples), key);
        holes.push_back(hole);
    }
};

// Passed to build by reference, so a test can inspect the entries after a build or carry them over
// into the next one.
struct Tables {
    EdgePolylineMap edges;
    SegmentSet segments;
};

std::optional<FaceBoundary> build(const PreparedFace& face, Tables& t, double tolerance = 1e-3)
{
    return build_face_boundary(face, *face.surface, t.edges, t.segments, tolerance);
}

// Corners run counter-clockwise from the lower left, without a repeated last point; closed_samples
// adds that one.
std::vector<Vec2> square(double u, double v, double size)
{
    return {{u, v}, {u + size, v}, {u + size, v + size}, {u, v + size}};
}

TEST(BuildFaceBoundary, PlanarFaceKeepsItsLoopsInOrder)
{
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    FakeFace f;
    f.add(closed_samples(plane, square(0, 0, 10)), false);
    // Both holes run clockwise, against the outer square, and the expected lists below show that
    // their point order is kept.
    f.add(closed_samples(plane, {{1, 1}, {1, 2}, {2, 2}, {2, 1}}), true);
    f.add(closed_samples(plane, {{5, 5}, {5, 6}, {6, 6}, {6, 5}}), true);
    Tables t;
    const auto boundary = build(f.prepare(plane), t);
    ASSERT_TRUE(boundary);
    EXPECT_EQ(boundary->outer_uv, square(0, 0, 10));
    ASSERT_EQ(boundary->holes_uv.size(), 2u);
    EXPECT_EQ(boundary->holes_uv[0], (std::vector<Vec2>{{1, 1}, {1, 2}, {2, 2}, {2, 1}}));
    EXPECT_EQ(boundary->holes_uv[1], (std::vector<Vec2>{{5, 5}, {5, 6}, {6, 6}, {6, 5}}));
    // Five samples went in for each loop; the repeated closing one is gone from the 3-D points as
    // it is from the (u, v) points.
    EXPECT_EQ(boundary->outer_points.size(), 4u);
    EXPECT_EQ(boundary->holes_points[1].size(), 4u);
}

TEST(BuildFaceBoundary, LoopsOfFewerThanThreePointsAreDropped)
{
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    FakeFace only;
    only.add({{{0, 0}, {0, 0, 0}}, {{1, 0}, {1, 0, 0}}}, false);
    Tables t;
    EXPECT_FALSE(build(only.prepare(plane), t));

    FakeFace two;
    // The short loop is the one marked outer. Once it is dropped, the hole is the only loop left
    // and takes its place, which leaves the list of holes empty.
    two.add({{{0, 0}, {0, 0, 0}}, {{1, 0}, {1, 0, 0}}}, false);
    two.add(closed_samples(plane, square(2, 2, 1)), true);
    const auto boundary = build(two.prepare(plane), t);
    ASSERT_TRUE(boundary);
    EXPECT_EQ(boundary->outer_uv, square(2, 2, 1));
    EXPECT_TRUE(boundary->holes_uv.empty());
}

TEST(BuildFaceBoundary, FacesWithoutLoops)
{
    const Surface plane = test::standard_plane(), torus{Surface::Torus{Frame{}, 3.0, 1.0}};
    const BareSurfaceUv on_plane(plane), on_torus(torus);
    FakeFace none;
    Tables t;
    // Having no loops is not enough to get the whole domain: the plane gives no boundary, while
    // the torus, closed both ways, does.
    EXPECT_FALSE(build(none.prepare(on_plane), t));
    const auto whole = build(none.prepare(on_torus), t);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->holes_uv.empty());
    // The whole domain, counter-clockwise from its first corner, without a repeated last point.
    EXPECT_EQ(whole->outer_uv.front(), (Vec2{-kPi, -kPi}));
    EXPECT_NE(whole->outer_uv.back(), whole->outer_uv.front());
    // The torus domain is 2 pi by 2 pi, so the area is about 39.48; a clockwise outline would give
    // the negative of it.
    EXPECT_NEAR(0.5 * twice_signed_area(whole->outer_uv), kTwoPi * kTwoPi, 1e-9);
    for (std::size_t i = 0; i < whole->outer_uv.size(); ++i)
        EXPECT_EQ(whole->outer_points[i], on_torus.point(whole->outer_uv[i].x, whole->outer_uv[i].y));
    // A face whose loops all had some points, but too few, is not the whole surface.
    FakeFace stub;
    stub.add({{{0, 0}, on_torus.point(0, 0)}}, false);
    EXPECT_FALSE(build(stub.prepare(on_torus), t));
}

TEST(BuildFaceBoundary, SamplingIsRetriedUntilTheLoopCloses)
{
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    const std::vector<TrimSample> closed = closed_samples(plane, square(0, 0, 1));
    std::vector<TrimSample> open = closed;
    // Ends half a unit from the start (0, 0), far beyond the tolerance of 4e-3 used below, so this
    // loop counts as open.
    open.back() = {{0, 0.5}, {0, 0.5, 0}};
    // Three samples against the five of `open`, so the point counts tell which attempt was kept.
    const std::vector<TrimSample> other_open{{{0, 0}, {0, 0, 0}}, {{3, 0}, {3, 0, 0}}, {{3, 3}, {3, 3, 0}}};
    struct Case {
        const char* name;
        std::vector<std::vector<TrimSample>> responses;  // attempt 1, dry run, attempt 2, attempt 3
        // One call is a first attempt that closes; three add the dry run and the second attempt;
        // four add the last attempt.
        int calls;
        std::size_t kept_points;
        // The stored polyline keeps the closing sample that the boundary loses, hence 5 against 4.
        // A loop that stays open has no repeated point to lose, hence 3 and 3.
        std::size_t stored_points;
    };
    const Case cases[] = {
        {"closes at once", {closed}, 1, 4, 5},
        {"closes on the second attempt", {open, open, closed}, 3, 4, 5},
        {"never closes: the third attempt stays", {open, open, open, other_open}, 4, 3, 3},
    };
    for (const Case& c : cases) {
        FakeFace f;
        f.add({}, false, 7);
        // The canned responses stand in for the empty sample list given to add, one for each
        // sampling call.
        f.sources[0].responses = c.responses;
        Tables t;
        // A quarter of 4e-3 is exactly the double 1e-3, since scaling by a power of two does not
        // round; the tolerance check below can therefore use equality.
        const auto boundary = build(f.prepare(plane), t, 4e-3);
        ASSERT_TRUE(boundary) << c.name;
        EXPECT_EQ(f.sources[0].sample_calls, c.calls) << c.name;
        EXPECT_EQ(boundary->outer_uv.size(), c.kept_points) << c.name;
        // Only the kept attempt's edge entry is left, and it holds that attempt's points.
        ASSERT_EQ(t.edges.size(), 1u) << c.name;
        EXPECT_EQ(t.edges.at(7).size(), c.stored_points) << c.name;
        // The sampler works at a quarter of the chord tolerance; the second
        // attempt starts where the dry run ended.
        EXPECT_EQ(f.sources[0].tolerances_seen[0], 1e-3) << c.name;
        // Index 2 is the third call, the second attempt. A case that closes at once makes one call
        // and has no such entry.
        if (c.calls >= 3) {
            EXPECT_EQ(f.sources[0].starts_seen[2], (Vec2{0, 0.5})) << c.name;
        }
    }
}

// A cylinder with domain [0, 2 pi] x [0, 1] (u the angle).
test::FakeUvSurface cylinder_0_2pi()
{
    test::FakeUvSurface s = test::angle_height_cylinder(1.0);
    // Closed in u only: loops may shift by 2 pi in u, but v has no period to shift by.
    s.closed = {true, false};
    s.surface_domain = {0.0, kTwoPi, 0.0, 1.0};
    return s;
}

// The 3-D closed loop along v = 0.5 from u0 once around to u0 + 2 pi (one
// coedge), kept with its end a period from its start.
std::vector<TrimSample> around(const UvSurface& s, double u0, double v)
{
    std::vector<TrimSample> out;
    // Nine samples in steps of pi / 4, both ends included.
    for (int i = 0; i <= 8; ++i) {
        const double u = u0 + kTwoPi * i / 8;
        out.push_back({{u, v}, s.point(u, v)});
    }
    // Sine and cosine at u0 and u0 + 2 pi can differ by rounding; copying the point closes the
    // loop exactly in space.
    out.back().point = out.front().point;
    return out;
}

TEST(BuildFaceBoundary, LoopsAroundThePeriodAreBroughtIntoTheDomain)
{
    const test::FakeUvSurface cylinder = cylinder_0_2pi();
    struct Case {
        const char* name;
        std::vector<TrimSample> loop;
        double first_u;
    };
    // The first loop moves down by 2 pi and the second up by 2 pi, to about 5.78. The third lies
    // outside [0, 2 pi] as well, but its ends meet in (u, v), so it stays at 10.
    const Case cases[] = {
        {"a period above", around(cylinder, kTwoPi + 0.5, 0.5), 0.5},
        {"just below", around(cylinder, -0.5, 0.5), kTwoPi - 0.5},
        {"ends close together: not moved", closed_samples(cylinder, {{10, 0.2}, {10.1, 0.2}, {10.1, 0.4}}), 10},
    };
    for (const Case& c : cases) {
        FakeFace f;
        f.add(c.loop, false);
        Tables t;
        const auto boundary = build(f.prepare(cylinder), t);
        ASSERT_TRUE(boundary) << c.name;
        EXPECT_NEAR(boundary->outer_uv.front().x, c.first_u, 1e-12) << c.name;
    }
}

TEST(BuildFaceBoundary, PoleTestComparesEndsBeforeEvaluating)
{
    test::FakeUvSurface sphere([](double u, double v) {
        return Vec3{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
    });
    sphere.closed = {true, false};
    sphere.surface_domain = {-kPi, kPi, -kPi / 2, kPi / 2};
    const std::vector<Vec2> uv{{-kPi, 1.0}, {0, 1.2}, {kPi, 1.0}};
    // The ends lie 0.2 apart in space, so the loop is not closed there and the answer needs no
    // surface point.
    const std::vector<Vec3> apart{{0, 0, 1}, {0.1, 0, 1}, {0.2, 0, 1}};
    EXPECT_FALSE(loop_closes_through_pole(sphere, true, false, uv, apart).closes_through_pole);
    EXPECT_EQ(sphere.evaluations, 0u);
    // Ends at the pole: the mean parameters name the pole too.
    const Vec3 pole = sphere.point(0, kPi / 2);
    // The ends average to (0, pi / 2), which evaluates to the pole, the very point where the loop
    // ends.
    const std::vector<Vec2> at_pole{{-kPi, kPi / 2}, {0, 1.2}, {kPi, kPi / 2}};
    EXPECT_TRUE(loop_closes_through_pole(sphere, true, false, at_pole, std::vector<Vec3>{pole, {0.3, 0, 0.9}, pole})
                    .closes_through_pole);
    // Ends at one seam point: the mean parameters lie opposite.
    const Vec3 seam = sphere.point(kPi, 1.0);
    EXPECT_FALSE(
        loop_closes_through_pole(sphere, true, false, uv, std::vector<Vec3>{seam, {0.3, 0, 0.9}, seam}).closes_through_pole);
}

TEST(BuildFaceBoundary, WithoutAnOuterLoopTheLargestLoopIsOuterAndTheLaterWinsTies)
{
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    FakeFace f;
    // All three loops are clockwise, so their signed areas are -4, -4 and -0.5. Size has to be
    // compared by magnitude, or the small triangle would win.
    f.add(closed_samples(plane, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}), true);
    f.add(closed_samples(plane, {{5, 0}, {5, 2}, {7, 2}, {7, 0}}), true);
    f.add(closed_samples(plane, {{0, 5}, {0, 6}, {1, 6}}), true);
    Tables t;
    const auto boundary = build(f.prepare(plane), t);
    ASSERT_TRUE(boundary);
    EXPECT_EQ(boundary->outer_uv.front(), (Vec2{5, 0}));
    ASSERT_EQ(boundary->holes_uv.size(), 2u);
    // The loops not chosen stay holes in their listed order, the first square before the triangle.
    EXPECT_EQ(boundary->holes_uv[0].front(), (Vec2{0, 0}));
    EXPECT_EQ(boundary->holes_uv[1].front(), (Vec2{0, 5}));
}

TEST(BuildFaceBoundary, HolesMoveByWholePeriodsNextToTheOuterLoop)
{
    const test::FakeUvSurface cylinder = cylinder_0_2pi();
    FakeFace f;
    // Starts a period above the domain and stays there, because its ends meet in (u, v); the hole
    // has to come to it.
    f.add(closed_samples(cylinder, {{kTwoPi, 0.1}, {kTwoPi + 6, 0.1}, {kTwoPi + 6, 0.9}, {kTwoPi, 0.9}}), false);
    f.add(closed_samples(cylinder, {{0.0, 0.4}, {0.0, 0.6}, {0.2, 0.6}, {0.2, 0.4}}), true);
    Tables t;
    const auto boundary = build(f.prepare(cylinder), t);
    ASSERT_TRUE(boundary);
    ASSERT_EQ(boundary->holes_uv.size(), 1u);
    // round(((2 pi + 2 pi + 6) / 2 - 0.1) / 2 pi) = round(1.46) = 1.
    EXPECT_NEAR(boundary->holes_uv[0].front().x, kTwoPi, 1e-12);
    // Exact equality shows that the outer loop was not shifted, while the moved hole is compared
    // with room for rounding.
    EXPECT_EQ(boundary->outer_uv.front().x, kTwoPi);
}

}  // namespace
}  // namespace morvalden
