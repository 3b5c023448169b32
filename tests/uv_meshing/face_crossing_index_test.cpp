#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "uv_meshing/delaunay/face_crossing_index.h"
#include "uv_meshing/delaunay/region_triangulation.h"
#include "parameter_space/row_crossing.h"

namespace morvalden {
namespace {

using Polygon = std::vector<Vec2>;

std::vector<Vec2> query_points(std::mt19937_64& rng, const std::vector<Polygon>& loops)
{
    std::vector<Vec2> out;
    std::uniform_real_distribution<double> coord(-1.2, 1.2);
    for (int i = 0; i < 300; ++i) out.push_back({coord(rng), coord(rng)});
    // Exactly on vertices, edge midpoints and vertex rows: the ties of the rule.
    for (const Polygon& loop : loops) {
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const Vec2 a = loop[k], b = loop[(k + 1) % loop.size()];
            out.push_back(a);
            out.push_back((a + b) * 0.5);
            out.push_back({coord(rng), a.y});
        }
    }
    return out;
}

void expect_same_as_point_in_face(const std::vector<Polygon>& loops, std::mt19937_64& rng)
{
    const std::vector<Polygon> holes(loops.begin() + 1, loops.end());
    const FaceCrossingIndex index(loops[0], holes);
    for (const Vec2 q : query_points(rng, loops)) {
        ASSERT_EQ(index.contains(q.x, q.y), point_in_face(loops[0], holes, q.x, q.y)) << q.x << " " << q.y;
    }
}

Polygon star(std::mt19937_64& rng, Vec2 centre, double radius, int n)
{
    std::uniform_real_distribution<double> r(0.2, 1.0);
    Polygon out;
    for (int k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * k / n;
        const double s = radius * r(rng);
        out.push_back({centre.x + s * std::cos(a), centre.y + s * std::sin(a)});
    }
    return out;
}

// Random, self-crossing and grid-snapped loops (shared rows and columns), with
// and without holes: the index answers as point_in_face everywhere.
TEST(FaceCrossingIndex, AnswersAsPointInFace)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    std::uniform_int_distribution<int> grid(-4, 4);
    for (int round = 0; round < 40; ++round) {
        std::vector<Polygon> loops;
        loops.push_back(star(rng, {0.0, 0.0}, 1.0, 5 + round * 7));
        if (round % 2 == 1) loops.push_back(star(rng, {0.1, 0.0}, 0.3, 3 + round));
        if (round % 4 == 3) loops.push_back({});  // an empty hole is ignored
        expect_same_as_point_in_face(loops, rng);

        Polygon scribble;
        for (int k = 0; k < 4 + round; ++k) scribble.push_back({coord(rng), coord(rng)});
        expect_same_as_point_in_face({scribble}, rng);

        Polygon snapped;
        for (int k = 0; k < 4 + round; ++k) snapped.push_back({grid(rng) * 0.25, grid(rng) * 0.25});
        expect_same_as_point_in_face({snapped, star(rng, {0.0, 0.0}, 0.5, 6)}, rng);
    }
}

TEST(FaceCrossingIndex, NonFiniteAndDegenerateLoops)
{
    std::mt19937_64 rng(11);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<Polygon>> cases = {
        {{}},
        {{{0.5, 0.5}}},
        {{{0, 0}, {1, 0}, {2, 0}}},                                  // all on one row
        {{{0, 0}, {1, 0}, {1, 1}, {0, nan}}},                        // a NaN corner
        {{{0, 0}, {1, 0}, {1, inf}, {0, 1}}},                        // an infinite corner
        {{{0, 0}, {1, 0}, {1, 1e-320}, {0, 1e-320}}},                // a subnormal height
        {{{-1e308, -1e308}, {1e308, -1e308}, {1e308, 1e308}, {-1e308, 1e308}}},
        {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{0, 0}, {0.5, nan}, {0.5, 0.5}}},
    };
    for (const std::vector<Polygon>& loops : cases) expect_same_as_point_in_face(loops, rng);
}

// Points a few steps of rounding either side of every corner's x and of every
// crossing, on rows through the edges, at scales across the range where the
// index skips the crossing's division (to 2^+-900), just beyond it, and with
// coordinates of both signs of zero; and rows where the crossing's division
// overflows to NaN. The index answers as point_in_face at each one.
TEST(FaceCrossingIndex, PointsNextToCornersAndCrossingsAtAllScales)
{
    const std::vector<Polygon> shapes = {
        {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.3, 0.6}, {-0.0, 1.0}},
        {{-0.0, -1.0}, {0.0, 1.0}, {-1e-9, 0.5}},              // a sliver on the line x = 0
        {{-1.0, -1.0}, {3.0, -0.999999}, {2.9999999, 1.0}, {-0.99999, 1.0}},
        {{0.1, 0.1}, {0.2, 0.1}, {0.3, 0.1}, {0.3, 0.9}, {0.1, 0.9}},  // a collinear run
    };
    const std::vector<double> scales = {1.0, 0x1p-899, 0x1p-901, 0x1p899, 0x1p901, 0x1p-1060, 1e300};
    const auto steps = [](double v, int n) {
        for (int k = 0; k < std::abs(n); ++k) v = std::nextafter(v, n > 0 ? INFINITY : -INFINITY);
        return v;
    };
    for (const Polygon& shape : shapes) {
        for (const double scale : scales) {
            Polygon loop;
            for (const Vec2 p : shape) loop.push_back({p.x * scale, p.y * scale});
            const Polygon hole = {{0.5 * scale, 0.4 * scale}, {0.6 * scale, 0.4 * scale}, {0.55 * scale, 0.5 * scale}};
            const std::vector<Polygon> holes = {hole};
            const FaceCrossingIndex index(loop, holes);
            std::vector<Vec2> queries;
            for (const Polygon* l : {static_cast<const Polygon*>(&loop), &hole}) {
                for (std::size_t k = 0; k < l->size(); ++k) {
                    const Vec2 a = (*l)[k], b = (*l)[(k + 1) % l->size()];
                    for (const double t : {0.0, 0.25, 0.5, 0.999}) {
                        const double y = a.y + (b.y - a.y) * t;
                        const double xs[] = {a.x, b.x, row_crossing(a, b, y), -0.0, 0.0};
                        for (const double x : xs) {
                            for (int n = -3; n <= 3; ++n) queries.push_back({steps(x, n), y});
                        }
                    }
                }
            }
            for (const Vec2 q : queries) {
                ASSERT_EQ(index.contains(q.x, q.y), point_in_face(loop, holes, q.x, q.y))
                    << scale << " " << q.x << " " << q.y;
            }
        }
    }
    // Heights of 2e308 overflow: the crossing is NaN and never counts.
    const Polygon huge = {{-1e308, -1e308}, {1e308, -1e308}, {1e308, 1e308}, {-1e308, 1e308}};
    const FaceCrossingIndex index(huge, {});
    for (const Vec2 q : {Vec2{0.0, 0.9e308}, Vec2{0.0, -0.9e308}, Vec2{-1.5e308, 0.95e308}, Vec2{0.0, 0.0}}) {
        EXPECT_EQ(index.contains(q.x, q.y), point_in_face(huge, {}, q.x, q.y)) << q.x << " " << q.y;
    }
}

// A loop zigzagging over its whole height has every edge span every slab of a
// fine division: the slabs get coarser until the entries stay within a fixed
// multiple of the edge count.
TEST(FaceCrossingIndex, SteepZigzagKeepsEntriesLinear)
{
    Polygon zigzag;
    const int teeth = 2000;
    for (int k = 0; k < teeth; ++k) {
        zigzag.push_back({k * 1e-3, 0.0});
        zigzag.push_back({k * 1e-3 + 5e-4, 1.0});
    }
    const FaceCrossingIndex index(zigzag, {});
    EXPECT_LE(index.filed_entries(), 8u * zigzag.size() + 64u);
    std::mt19937_64 rng(3);
    expect_same_as_point_in_face({zigzag}, rng);
}

}  // namespace
}  // namespace morvalden
