#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "uv_meshing/delaunay/face_fill.h"
#include "uv_meshing/delaunay/fill_trace.h"
#include "uv_meshing/delaunay/normal_winding.h"
#include "uv_meshing/delaunay/seam_filter.h"
#include "uv_meshing/delaunay/sliver_flips.h"
#include "core/error.h"
#include "support/fake_uv_surface.h"

namespace morvalden {
namespace {

constexpr double kPi = 3.14159265358979323846;
using Triangles = std::vector<IndexTriangle>;
using Loops = std::vector<IndexLoop>;

struct Region {
    std::vector<Vec2> uv;
    std::vector<Vec3> xyz;
    Loops loops;
};

Region on_surface(const UvSurface& s, std::vector<Vec2> uv, Loops loops)
{
    Region r{std::move(uv), {}, std::move(loops)};
    for (const Vec2& p : r.uv) r.xyz.push_back(s.point(p.x, p.y));
    return r;
}

std::vector<double> evenly(double a, double b, int parts)
{
    std::vector<double> out;
    for (int i = 0; i <= parts; ++i) out.push_back(a + (b - a) * i / parts);
    return out;
}

Triangles fill(const UvSurface& s, const Region& r, const UvBox& box)
{
    return fill_face_by_constrained_delaunay(s, r.uv, r.xyz, box, r.loops, evenly(box.u_min, box.u_max, 4),
                                             evenly(box.v_min, box.v_max, 4));
}

double twice_area(const std::vector<Vec2>& p, const IndexTriangle& t)
{
    return cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]);
}

std::set<std::uint64_t> used(const Triangles& triangles)
{
    std::set<std::uint64_t> out;
    for (const IndexTriangle& t : triangles) out.insert(t.begin(), t.end());
    return out;
}

// A 7 x 7 grid of [0, 1]^2: the 24 outer points as the loop (counter-clockwise),
// then the 25 inner ones.
Region grid_region(const UvSurface& s)
{
    std::vector<Vec2> uv;
    IndexLoop loop;
    const auto at = [](int i, int j) { return Vec2{i / 6.0, j / 6.0}; };
    for (int i = 0; i < 6; ++i) uv.push_back(at(i, 0));
    for (int j = 0; j < 6; ++j) uv.push_back(at(6, j));
    for (int i = 6; i > 0; --i) uv.push_back(at(i, 6));
    for (int j = 6; j > 0; --j) uv.push_back(at(0, j));
    for (std::uint64_t k = 0; k < uv.size(); ++k) loop.push_back(k);
    for (int i = 1; i < 6; ++i) {
        for (int j = 1; j < 6; ++j) uv.push_back(at(i, j));
    }
    return on_surface(s, uv, {loop});
}

TEST(FillFace, UnitSquareGivesTwoCounterClockwiseTriangles)
{
    const test::FakeUvSurface plane = test::scaled_plane(1, 1);
    const Region r = on_surface(plane, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2, 3}});
    const Triangles got = fill(plane, r, {0, 0, 1, 1});
    ASSERT_EQ(got.size(), 2u);
    for (const IndexTriangle& t : got) EXPECT_GT(twice_area(r.uv, t), 0.0);
    EXPECT_EQ(used(got), (std::set<std::uint64_t>{0, 1, 2, 3}));
}

TEST(FillFace, RegularGridIsTriangledCompletelyAndRepeatably)
{
    const test::FakeUvSurface plane = test::scaled_plane(3, 1);
    const Region r = grid_region(plane);
    const Triangles got = fill(plane, r, {0, 0, 1, 1});
    // 49 points, 24 on the boundary: 2 n - b - 2 triangles covering the square.
    ASSERT_EQ(got.size(), 72u);
    double area = 0;
    for (const IndexTriangle& t : got) {
        EXPECT_GT(twice_area(r.uv, t), 0.0);
        area += twice_area(r.uv, t) / 2;
    }
    EXPECT_NEAR(area, 1.0, 1e-12);
    EXPECT_EQ(fill(plane, r, {0, 0, 1, 1}), got);
}

TEST(FillFace, CoincidentBoundaryPoints)
{
    // Point 2 repeats point 1 in 3-D and in the plane: one vertex, index 1.
    const test::FakeUvSurface plane = test::scaled_plane(1, 1);
    const Region repeated = on_surface(plane, {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2, 3, 4}});
    const Triangles a = fill(plane, repeated, {0, 0, 1, 1});
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(used(a), (std::set<std::uint64_t>{0, 1, 3, 4}));

    // On a cylinder closed in u, the ends of the u range meet in 3-D but lie
    // apart in the plane: four vertices, and being seam points they never make
    // the seam filter drop a triangle.
    test::FakeUvSurface cylinder = test::angle_height_cylinder(1);
    cylinder.closed = {true, false};
    cylinder.surface_domain = {-kPi, kPi, 0, 1};
    const Region band = on_surface(cylinder, {{-kPi, 0}, {kPi, 0}, {kPi, 1}, {-kPi, 1}}, {{0, 1, 2, 3}});
    const Triangles b = fill(cylinder, band, {-kPi, 0, kPi, 1});
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(used(b), (std::set<std::uint64_t>{0, 1, 2, 3}));
}

TEST(FillFace, DegenerateInput)
{
    const test::FakeUvSurface plane = test::scaled_plane(1, 1);
    const Region square = on_surface(plane, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2, 3}});
    EXPECT_TRUE(fill_face_by_constrained_delaunay(plane, square.uv, square.xyz, {0, 0, 1, 1}, {}, {}, {}).empty());
    const Region two = on_surface(plane, {{0, 0}, {1, 0}}, {{0, 1}});
    EXPECT_TRUE(fill(plane, two, {0, 0, 1, 0}).empty());

    // An empty hole loop is no hole.
    Region with_empty_hole = square;
    with_empty_hole.loops.push_back({});
    EXPECT_EQ(fill(plane, with_empty_hole, {0, 0, 1, 1}), fill(plane, square, {0, 0, 1, 1}));

    // Interior points need no 3-D point, loop points do.
    Region interior = on_surface(plane, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}}, {{0, 1, 2, 3}});
    interior.xyz.pop_back();
    EXPECT_EQ(fill(plane, interior, {0, 0, 1, 1}).size(), 4u);
    interior.xyz.pop_back();
    EXPECT_THROW(fill(plane, interior, {0, 0, 1, 1}), InternalError);
    Region bad = square;
    bad.loops[0].push_back(4);
    EXPECT_THROW(fill(plane, bad, {0, 0, 1, 1}), InternalError);
}

// The fill wound in its sliver scan gives the corners of the fill wound
// afterwards: on a face without slivers, on one whose points lie on a line
// in space (slivers to flip), and on a band round a cylinder whose seam
// filter drops triangles, each with normals turned at some points and NaN
// at one.
TEST(FillFace, WoundInTheScanAsWoundAfter)
{
    const test::FakeUvSurface bump([](double u, double v) { return Vec3{u, v, 0.3 * u * (1 - u)}; });
    const test::FakeUvSurface line([](double u, double v) { return Vec3{u + 2 * v, 0, 0}; });
    test::FakeUvSurface cylinder = test::angle_height_cylinder(1);
    cylinder.surface_domain = {0, 2 * kPi, 0, 1};
    const double w = 1.9 * kPi;
    const Region band_region = on_surface(cylinder, {{0, 0}, {0.2, 0}, {w - 0.2, 0}, {w, 0}, {w, 0.05}, {w - 0.2, 0.05},
                                                     {0.2, 0.05}, {0, 0.05}}, {{0, 1, 2, 3, 4, 5, 6, 7}});
    struct Case {
        const UvSurface* surface;
        Region region;
        UvBox box;
    };
    const Case cases[] = {
        {&bump, grid_region(bump), {0, 0, 1, 1}},
        {&line, grid_region(line), {0, 0, 1, 1}},
        {&cylinder, band_region, {0, 0, w, 0.05}},
    };
    for (const bool closed : {false, true}) {
        cylinder.closed = {closed, false};
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const Case& c = cases[k];
            std::vector<Vec3> normals;
            for (const Vec2& p : c.region.uv) normals.push_back(c.surface->normal(p.x, p.y));
            for (std::size_t i = 0; i < normals.size(); i += 3) normals[i] = -1.0 * normals[i];
            normals[1] = {std::nan(""), 0, 0};
            const std::vector<double> u = evenly(c.box.u_min, c.box.u_max, 4), v = evenly(c.box.v_min, c.box.v_max, 4);
            const UvNormalisation scale = uv_normalisation_scale(*c.surface, u, v, c.box);
            const Triangles plain =
                fill_face_by_constrained_delaunay(*c.surface, c.region.uv, c.region.xyz, c.box, c.region.loops, u, v, scale);
            std::vector<std::uint32_t> want(3 * plain.size());
            orient_triangles_by_normals(plain, c.region.xyz, normals, want.data());
            EXPECT_EQ(fill_face_wound_with_normals(*c.surface, c.region.uv, c.region.xyz, c.box, c.region.loops, u, v,
                                                   scale, normals),
                      want)
                << k << " " << closed;
            std::size_t against = 0;
            for (std::size_t t = 0; t < plain.size(); ++t) against += want[3 * t + 1] != plain[t][1];
            EXPECT_GT(against, 0u) << k;
            const std::span<const Vec3> short_normals(normals.data(), normals.size() - 1);
            EXPECT_THROW(fill_face_wound_with_normals(*c.surface, c.region.uv, c.region.xyz, c.box, c.region.loops, u, v,
                                                      scale, short_normals),
                         InternalError);
        }
    }
    // The band's seam filter drops triangles when the cylinder is closed.
    cylinder.closed = {false, false};
    const std::size_t open_count = fill(cylinder, band_region, {0, 0, w, 0.05}).size();
    cylinder.closed = {true, false};
    EXPECT_LT(fill(cylinder, band_region, {0, 0, w, 0.05}).size(), open_count);
    // The line's points make slivers in space that the fill flips.
    const Region on_line = grid_region(line);
    const Triangles unflipped = triangulate_region_constrained(on_line.uv, on_line.loops);
    EXPECT_NE(fill(line, on_line, {0, 0, 1, 1}), unflipped);
}

TEST(FillJitter, StaysWithinHalfAMillionth)
{
    EXPECT_EQ(fill_jitter(0).x, -0.5e-6);
    EXPECT_EQ(fill_jitter(0).y, -0.5e-6);
    // 1 x 0x9E3779B1: low half 0x79B1, high half 0x9E37.
    EXPECT_EQ(fill_jitter(1).x, (0x79B1 / 65535.0 - 0.5) * 1e-6);
    EXPECT_EQ(fill_jitter(1).y, (0x9E37 / 65535.0 - 0.5) * 1e-6);
    // The product is taken modulo 2^32.
    EXPECT_EQ(fill_jitter(std::uint64_t{1} << 32).x, fill_jitter(0).x);
    for (std::uint64_t i = 0; i < 1000; ++i) {
        EXPECT_LE(std::fabs(fill_jitter(i).x), 0.5e-6);
        EXPECT_LE(std::fabs(fill_jitter(i).y), 0.5e-6);
    }
}

TEST(FillTrace, OneLineWhenSet)
{
    const test::FakeUvSurface plane = test::scaled_plane(12.5, 3);
    const Region r = on_surface(plane, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}}, {{0, 1, 2, 3}});
    const auto traced = [&](const char* value) {
        if (value) {
            setenv("MORVALDEN_FILLDBG", value, 1);
        } else {
            unsetenv("MORVALDEN_FILLDBG");
        }
        testing::internal::CaptureStderr();
        fill_face_by_constrained_delaunay(plane, r.uv, r.xyz, {0, 0, 1, 1}, r.loops, evenly(0, 1, 2), evenly(0, 1, 1));
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(traced(""), "[filldbg] boundary=4 interior=1 us=3 vs=2 world=(12.50,3.00)\n");
    EXPECT_EQ(traced("1"), traced(""));
    EXPECT_EQ(traced("\xFF"), "");
    EXPECT_EQ(traced(nullptr), "");

    FillTraceCounts counts{7, -2, 0, 1, 2.675, 1e20};
    EXPECT_EQ(fill_trace_line(counts), "[filldbg] boundary=7 interior=-2 us=0 vs=1 world=(2.67,100000000000000000000.00)\n");
}

// Hand-made triangle lists for the two sliver passes.
struct SliverFixture {
    std::vector<Vec2> plane;
    std::vector<Vec3> xyz;
    std::vector<std::uint8_t> boundary;
    IndexEdgeSet edges;

    SliverInput input() const { return {plane, xyz, boundary, &edges}; }
};

TEST(FlipSliverTriangles, FlatBoundaryTriangleInThePlane)
{
    // Triangle 0 = (0, 1, 2) of boundary points, height h over its longest
    // edge 0-1; triangle 1 = (1, 0, 3) below it.
    struct Case {
        const char* name;
        double h;
        bool edge_is_boundary;
        bool neighbour_is_sliver;
        bool flipped;
    };
    const Case cases[] = {
        {"height 2e-6: flipped", 2e-6, false, false, true},
        {"height 2e-5: left", 2e-5, false, false, false},
        {"longest edge on the boundary", 2e-6, true, false, false},
        {"neighbour a sliver too", 2e-6, false, true, false},
    };
    for (const Case& c : cases) {
        SliverFixture f;
        f.plane = {{0, 0}, {1, 0}, {0.5, c.h}, {0.5, c.neighbour_is_sliver ? -c.h : -1.0}};
        f.boundary = {1, 1, 1, 1};
        f.edges = IndexEdgeSet::of_loops(c.edge_is_boundary ? Loops{{0, 1}} : Loops{{1, 2}, {2, 0}});
        Triangles t{{0, 1, 2}, {1, 0, 3}};
        const int sweeps = flip_sliver_triangles(t, SliverTest::boundary_flat_in_plane, f.input());
        const Triangles want = c.flipped ? Triangles{{0, 3, 2}, {3, 1, 2}} : Triangles{{0, 1, 2}, {1, 0, 3}};
        EXPECT_EQ(t, want) << c.name;
        // A sweep that flips nothing ends the pass.
        EXPECT_EQ(sweeps, c.flipped ? 2 : 1) << c.name;
    }
}

TEST(FlipSliverTriangles, FlatInSpaceNeedsAConvexQuadrilateral)
{
    // In 3-D triangle 0 is straight (a point on the segment); in the plane the
    // quadrilateral 0, 3, 1, 2 is convex or, with point 3 moved, not.
    for (const bool convex : {true, false}) {
        SliverFixture f;
        f.plane = {{0, 0}, {1, 0}, {0.5, 0.5}, {convex ? 0.5 : 1.5, -0.5}};
        f.xyz = {{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}, {0.5, -1, 0}};
        f.boundary = {0, 0, 0, 0};
        f.edges = IndexEdgeSet::of_loops({});
        Triangles t{{0, 1, 2}, {1, 0, 3}};
        flip_sliver_triangles(t, SliverTest::flat_in_space, f.input());
        const Triangles want = convex ? Triangles{{0, 3, 2}, {3, 1, 2}} : Triangles{{0, 1, 2}, {1, 0, 3}};
        EXPECT_EQ(t, want) << convex;
    }
}

TEST(SeamFilter, AppliesOnNearlyFullPeriods)
{
    test::FakeUvSurface s = test::angle_height_cylinder(1);
    s.surface_domain = {0, 10, 0, 1};
    struct Case {
        std::pair<bool, bool> closed;
        double u_max;
        SurfaceDomain domain;
        bool applies;
    };
    const Case cases[] = {
        {{true, false}, 8, {0, 10, 0, 1}, true},    // 80 %
        {{true, false}, 7, {0, 10, 0, 1}, false},   // 70 %
        {{false, true}, 10, {0, 10, 0, 1}, false},  // closed in v only
        {{true, false}, 10, {5, 5, 0, 1}, false},   // zero span
        {{true, false}, 10, {10, 0, 0, 1}, true},   // reversed domain
    };
    for (const Case& c : cases) {
        s.closed = c.closed;
        s.surface_domain = c.domain;
        EXPECT_EQ(seam_filter_applies(s, {0, 0, c.u_max, 1}), c.applies) << c.u_max;
    }
}

TEST(SeamFilter, DropsTrianglesJumpingAcrossTheRegion)
{
    // Points 0 and 1 close the loop across the seam (same 3-D point, apart in
    // the plane); 2 and 3 are ordinary points at u = 0.1 and u = 0.9.
    const std::vector<Vec2> uv{{0, 0}, {1, 0}, {0.1, 0.5}, {0.9, 0.5}, {0.5, 1}};
    const std::vector<Vec3> xyz{{1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    const Loops loops{{0, 1, 4}};
    Triangles t{{2, 3, 4}, {0, 3, 4}, {1, 2, 4}, {2, 4, 0}};
    filter_seam_spanning_triangles(t, {uv, uv, xyz, loops, 1e-6}, {0, 0, 1, 1});
    // 2-3 jumps 0.8 > 0.5: dropped; edges ending at 0 or 1 never count.
    EXPECT_EQ(t, (Triangles{{0, 3, 4}, {1, 2, 4}, {2, 4, 0}}));
}

// The filter over 32-bit corners keeps the triangles the filter over the
// list keeps, in the same order, whichever way each is wound: random
// triangles over points at u spread across the box, some NaN, some on the
// seam, jumps either side of the limit; a remainder of fewer than three
// corners is dropped.
TEST(SeamFilter, CornersKeepWhatTheListKeepsInEitherWinding)
{
    std::mt19937_64 rng(3);
    std::vector<Vec2> uv{{0, 0}, {1, 0}, {0.25, 0.5}, {0.75, 0.5}, {0.5, 1}, {std::nan(""), 0.5}, {0.2, 0}, {0.7, 0}};
    const std::vector<Vec3> xyz{{1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}};
    const Loops loops{{0, 1, 4}};
    std::size_t dropped = 0;
    for (int round = 0; round < 300; ++round) {
        Triangles list(1 + rng() % 12);
        for (IndexTriangle& t : list) t = {rng() % uv.size(), rng() % uv.size(), rng() % uv.size()};
        std::vector<std::uint32_t> corners;
        for (const IndexTriangle& t : list) {
            const bool turned = rng() % 2 == 0;
            for (const std::uint64_t c : {t[0], turned ? t[2] : t[1], turned ? t[1] : t[2]}) {
                corners.push_back(static_cast<std::uint32_t>(c));
            }
        }
        const std::vector<std::uint32_t> given = corners;
        if (round % 5 == 0) corners.push_back(1);
        const std::size_t before = list.size();
        filter_seam_spanning_triangles(list, {uv, uv, xyz, loops, 1e-6}, {0, 0, 1, 1});
        filter_seam_spanning_corners(corners, {uv, uv, xyz, loops, 1e-6}, {0, 0, 1, 1});
        dropped += before - list.size();
        ASSERT_EQ(corners.size(), 3 * list.size()) << round;
        // The kept corners are the given triangles that the list kept, in order.
        std::size_t k = 0;
        for (std::size_t g = 0; g + 3 <= given.size() && k < list.size(); g += 3) {
            const std::set<std::uint64_t> kept(list[k].begin(), list[k].end());
            const std::set<std::uint64_t> here{given[g], given[g + 1], given[g + 2]};
            if (kept != here) continue;
            EXPECT_TRUE(std::equal(corners.begin() + 3 * k, corners.begin() + 3 * k + 3, given.begin() + g)) << round;
            ++k;
        }
        EXPECT_EQ(k, list.size()) << round;
    }
    EXPECT_GT(dropped, 150u);
}

}  // namespace
}  // namespace morvalden
