#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "uv_meshing/delaunay/region_triangulation.h"
#include "core/error.h"
#include "triangulation/cdt/constrained_delaunay.h"

namespace morvalden {
namespace {

using Points = std::vector<Vec2>;
using Loops = std::vector<IndexLoop>;

double twice_area(const Points& p, const IndexTriangle& t)
{
    return cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]);
}

// Every triangle counter-clockwise; returns the summed area.
double checked_area(const Points& p, const std::vector<IndexTriangle>& triangles)
{
    double sum = 0;
    for (const IndexTriangle& t : triangles) {
        const double a = twice_area(p, t);
        EXPECT_GT(a, 0.0) << t[0] << " " << t[1] << " " << t[2];
        sum += a / 2;
    }
    return sum;
}

std::set<std::uint64_t> used(const std::vector<IndexTriangle>& triangles)
{
    std::set<std::uint64_t> out;
    for (const IndexTriangle& t : triangles) out.insert(t.begin(), t.end());
    return out;
}

TEST(TriangulateRegionConstrained, Regions)
{
    struct Case {
        const char* name;
        Points points;
        Loops loops;
        std::size_t triangles;
        double area;
    };
    const Case cases[] = {
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2, 3}}, 2, 1.0},
        {"square, loop clockwise", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{3, 2, 1, 0}}, 2, 1.0},
        {"ring around a hole",
         {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 1}, {2, 1}, {2, 2}, {1, 2}},
         {{0, 1, 2, 3}, {4, 7, 6, 5}},
         8,
         8.0},
        {"L: the notch is outside", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {{0, 1, 2, 3, 4, 5}}, 4, 3.0},
        {"empty hole loop changes nothing", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2, 3}, {}}, 2, 1.0},
        {"interior point", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.4}}, {{0, 1, 2, 3}}, 4, 1.0},
    };
    for (const Case& c : cases) {
        const std::vector<IndexTriangle> got = triangulate_region_constrained(c.points, c.loops);
        EXPECT_EQ(got.size(), c.triangles) << c.name;
        EXPECT_NEAR(checked_area(c.points, got), c.area, 1e-12) << c.name;
        EXPECT_EQ(got, triangulate_region_constrained(c.points, c.loops)) << c.name << ": not repeatable";
    }
}

TEST(TriangulateRegionConstrained, NothingToTriangulate)
{
    const Points square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(triangulate_region_constrained(square, Loops{}).empty());
    EXPECT_TRUE(triangulate_region_constrained(Points{{0, 0}, {1, 0}}, Loops{{0, 1}}).empty());
    EXPECT_TRUE(triangulate_region_constrained(Points{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, Loops{{0, 1, 2, 3}}).empty());
}

TEST(TriangulateRegionConstrained, RepeatedAndRefusedPoints)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Point 2 repeats point 1: the lower index owns the vertex, and the loop
    // edge between them is skipped.
    const Points repeated{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<IndexTriangle> a = triangulate_region_constrained(repeated, Loops{{0, 1, 2, 3, 4}});
    EXPECT_EQ(used(a), (std::set<std::uint64_t>{0, 1, 3, 4}));
    EXPECT_NEAR(checked_area(repeated, a), 1.0, 1e-12);

    // A NaN point (and one beyond the accepted range) gets no vertex; the rest
    // is still triangulated.
    for (const Vec2 bad : {Vec2{nan, 0.5}, Vec2{1e300, 0.5}}) {
        const Points refused{{0, 0}, {1, 0}, bad, {1, 1}, {0, 1}};
        const std::vector<IndexTriangle> b = triangulate_region_constrained(refused, Loops{{0, 1, 2, 3, 4}});
        EXPECT_FALSE(used(b).count(2));
        EXPECT_LE(b.size(), 2u);
    }
}

TEST(TriangulateRegionConstrained, CrossingLoopsAreClassifiedGeometrically)
{
    // A "hole" that crosses the outer square: two of its edges cannot become
    // constraints. Each kept triangle has its centroid and edge probes inside
    // the square and outside the hole.
    const Points points{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {3, 1}, {3, 3}, {1, 3}};
    const Loops loops{{0, 1, 2, 3}, {4, 5, 6, 7}};
    const std::vector<IndexTriangle> got = triangulate_region_constrained(points, loops);
    ASSERT_FALSE(got.empty());
    const Points outer(points.begin(), points.begin() + 4);
    const std::vector<Points> holes{Points(points.begin() + 4, points.end())};
    double area = 0;
    for (const IndexTriangle& t : got) {
        const Vec2 g = ((points[t[0]] + points[t[1]]) + points[t[2]]) * (1.0 / 3);
        EXPECT_TRUE(point_in_face(outer, holes, g.x, g.y));
        area += twice_area(points, t) / 2;
    }
    EXPECT_LE(area, 3.0 + 1e-12);  // the square less the quarter the hole covers
    EXPECT_GT(area, 1.0);
}

// Two zigzags over one band, the way back crossing the way out at every
// tooth: no loop edge but the ends becomes a constraint, and every row of the
// band meets every edge. A few hundred teeth are classified; a few thousand
// would take edge tests in the teeth squared, beyond the budget, and give
// nothing.
TEST(TriangulateRegionConstrained, CrossingEverywhereIsBoundedByTheBudget)
{
    const auto crossed_zigzags = [](int teeth) {
        Points points;
        for (int k = 0; k <= teeth; ++k) points.push_back({double(k), double(k % 2)});
        for (int k = teeth - 1; k >= 0; --k) points.push_back({k + 0.5, double((k + 1) % 2)});
        IndexLoop loop(points.size());
        for (std::size_t i = 0; i < loop.size(); ++i) loop[i] = i;
        return std::pair{points, Loops{loop}};
    };
    {
        const auto [points, loops] = crossed_zigzags(100);
        const std::vector<IndexTriangle> got = triangulate_region_constrained(points, loops);
        EXPECT_FALSE(got.empty());
        const std::vector<Points> none;
        for (const IndexTriangle& t : got) {
            const Vec2 g = ((points[t[0]] + points[t[1]]) + points[t[2]]) * 0.3333333333333333;
            EXPECT_TRUE(point_in_face(points, none, g.x, g.y));
        }
    }
    {
        const int teeth = 2000;
        // Each of the about 2 * teeth triangles has 4 probes, each meeting the
        // 2 * teeth edges of its row.
        const std::uint64_t probes = 8 * teeth;
        ASSERT_GT(probes * 2 * teeth, region_classification_budget(probes));
        const auto [points, loops] = crossed_zigzags(teeth);
        EXPECT_TRUE(triangulate_region_constrained(points, loops).empty());
    }
}

// The plain classification: every face of the triangulation, kept when its
// centroid and its three edge probes are each inside by point_in_face; none
// when every loop edge became a constraint, and parity tells the inside.
std::optional<std::vector<IndexTriangle>> plain_geometric_region(const Points& points, const Loops& loops)
{
    ConstrainedDelaunay cdt;
    const std::vector<std::optional<CdtVertex>> handle = cdt.insert_vertices(points);
    std::vector<std::uint64_t> owner(cdt.vertex_count(), std::numeric_limits<std::uint64_t>::max());
    for (std::size_t i = 0; i < handle.size(); ++i) {
        if (handle[i] && owner[*handle[i]] == std::numeric_limits<std::uint64_t>::max()) owner[*handle[i]] = i;
    }
    bool complete = true;
    for (const IndexLoop& loop : loops) {
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const auto a = handle[loop[k]], b = handle[loop[(k + 1) % loop.size()]];
            if (a && b && *a != *b && !cdt.try_insert_constraint_edge(*a, *b)) complete = false;
        }
    }
    if (complete) return std::nullopt;
    const auto corners = [&](const IndexLoop& loop) {
        Points out;
        for (std::uint64_t i : loop) out.push_back(points[i]);
        return out;
    };
    std::vector<Points> holes;
    for (std::size_t k = 1; k < loops.size(); ++k) holes.push_back(corners(loops[k]));
    const Points outer = corners(loops[0]);
    std::vector<IndexTriangle> out;
    for (const CdtFace& f : cdt.inner_faces()) {
        const IndexTriangle t{owner[f.vertices[0]], owner[f.vertices[1]], owner[f.vertices[2]]};
        const Vec2 a = points[t[0]], b = points[t[1]], c = points[t[2]];
        const Vec2 g = ((a + b) + c) * 0.3333333333333333;
        bool inside = point_in_face(outer, holes, g.x, g.y);
        for (const auto& [p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
            const Vec2 m = (p + q) * 0.5;
            const Vec2 probe = m + (g - m) * 0.05;
            inside = inside && point_in_face(outer, holes, probe.x, probe.y);
        }
        if (inside) out.push_back(t);
    }
    return out;
}

// Loops that cross one another or themselves, so that some loop edges do not
// become constraints: random scribbles and holes over random points, a hole
// touching the outer loop at a corner, collinear runs, points on loop edges and
// corners, and coordinates of both zeros. The region keeps exactly the faces
// the plain test keeps, in the same order.
TEST(TriangulateRegionConstrained, GeometricTestAnswersAsThePlainOne)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    std::uniform_int_distribution<int> grid(-4, 4);
    std::vector<std::pair<Points, Loops>> cases;
    cases.push_back({{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {3, 1}, {3, 3}, {1, 3}}, {{0, 1, 2, 3}, {4, 5, 6, 7}}});
    // A hole through the outer loop's corner and crossing its edge, a
    // collinear run, both zeros and points on an edge and at a corner.
    cases.push_back({{{-0.0, 0.0}, {1, 0}, {2, 0}, {2, 2}, {0.0, 2}, {2, 2}, {3, 1}, {1, 3}, {1, 0}, {0.0, -0.0}, {1, 1}},
                     {{0, 1, 2, 3, 4}, {5, 6, 10, 7}, {1, 10, 8}}});
    for (int round = 0; round < 30; ++round) {
        Points points;
        Loops loops(1 + round % 3);
        for (IndexLoop& loop : loops) {
            const int n = 3 + round % 7;
            for (int k = 0; k < n; ++k) {
                loop.push_back(points.size());
                points.push_back(round % 2 == 0 ? Vec2{coord(rng), coord(rng)} : Vec2{grid(rng) * 0.25, grid(rng) * 0.25});
            }
        }
        for (int k = 0; k < 40; ++k) points.push_back({coord(rng), coord(rng)});
        cases.push_back({points, loops});
    }
    int geometric = 0;
    for (const auto& [points, loops] : cases) {
        const std::optional<std::vector<IndexTriangle>> plain = plain_geometric_region(points, loops);
        if (!plain) continue;
        ++geometric;
        EXPECT_EQ(triangulate_region_constrained(points, loops), *plain);
    }
    EXPECT_GE(geometric, 15);
}

// The 32-bit list is the wide one narrowed, on every path to it: points each
// their own vertex (taken straight from the triangulation), repeated points
// (a vertex for the first), refused ones (none), and loops that cross (the
// geometric test); random rings with holes and interior points.
TEST(TriangulateRegionConstrained, ThirtyTwoBitCornersAsTheWideOnes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    std::vector<std::pair<Points, Loops>> cases = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2, 3}}},
        {{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2, 3, 4}}},
        {{{0, 0}, {1, 0}, {nan, 0.5}, {1, 1}, {0, 1}, {0.5, 0.5}}, {{0, 1, 2, 3, 4}}},
        {{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {3, 1}, {3, 3}, {1, 3}}, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
        {{{0, 0}, {1, 0}}, {{0, 1}}},
    };
    for (int round = 0; round < 40; ++round) {
        // A ring of 8 to 40 points round a hole of 3 to 10, then interior
        // points; some rounds repeat points or put one out of range.
        Points points;
        Loops loops(2);
        const int outer = 8 + round % 33, inner = 3 + round % 8;
        for (int k = 0; k < outer; ++k) {
            const double a = 2 * 3.14159265358979 * k / outer;
            loops[0].push_back(points.size());
            points.push_back({2 * std::cos(a), 2 * std::sin(a)});
        }
        for (int k = 0; k < inner; ++k) {
            const double a = -2 * 3.14159265358979 * k / inner;
            loops[1].push_back(points.size());
            points.push_back({0.5 * std::cos(a), 0.5 * std::sin(a)});
        }
        for (int k = 0; k < 30; ++k) {
            const Vec2 p{1.5 * coord(rng), 1.5 * coord(rng)};
            if (std::hypot(p.x, p.y) > 0.6 && std::hypot(p.x, p.y) < 1.9) points.push_back(p);
        }
        if (round % 4 == 1) points.push_back(points[rng() % points.size()]);
        if (round % 4 == 2) points[loops[0][0]] = points[loops[0][1]];
        if (round % 4 == 3) points.push_back({1e300, 0});
        cases.push_back({points, loops});
    }
    std::size_t nonempty = 0;
    for (const auto& [points, loops] : cases) {
        const std::vector<IndexTriangle> wide = triangulate_region_constrained(points, loops);
        std::vector<IndexTriangle32> want;
        for (const IndexTriangle& t : wide) {
            want.push_back({static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]),
                            static_cast<std::uint32_t>(t[2])});
        }
        EXPECT_EQ(triangulate_region_constrained_32(points, loops), want) << points.size();
        nonempty += !wide.empty();
    }
    EXPECT_GE(nonempty, cases.size() - 1);
    EXPECT_THROW(triangulate_region_constrained_32(cases[0].first, Loops{{0, 1, 2, 4}}), InternalError);
}

TEST(TriangulateRegionConstrained, BadLoopIndexThrows)
{
    const Points square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_THROW(triangulate_region_constrained(square, Loops{{0, 1, 2, 4}}), InternalError);
    EXPECT_THROW(triangulate_region_constrained(square, Loops{{0, 1, 2, 3}, {~std::uint64_t{0}}}), InternalError);
}

TEST(PointInFace, Table)
{
    const Points square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Points> hole{{{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}}};
    const std::vector<Points> empty_hole{{}};
    EXPECT_TRUE(point_in_face(square, {}, 0.1, 0.1));
    EXPECT_FALSE(point_in_face(square, {}, 1.5, 0.5));
    EXPECT_FALSE(point_in_face(square, hole, 0.5, 0.5));
    EXPECT_TRUE(point_in_face(square, hole, 0.1, 0.5));
    EXPECT_TRUE(point_in_face(square, empty_hole, 0.5, 0.5));
    EXPECT_FALSE(point_in_face({}, {}, 0.5, 0.5));
}

}  // namespace
}  // namespace morvalden
