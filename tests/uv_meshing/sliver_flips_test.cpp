#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "uv_meshing/delaunay/sliver_flips.h"

namespace morvalden {
namespace {

using Triangles = std::vector<IndexTriangle>;

// The flip rule written out plainly: every sweep tests every triangle and
// finds neighbours by scanning the whole list.
int reference_flips(Triangles& tris, SliverTest test, const SliverInput& in)
{
    const auto edge_length = [&](std::uint64_t a, std::uint64_t b) {
        if (test == SliverTest::boundary_flat_in_plane) return std::sqrt(dot(in.plane[a] - in.plane[b], in.plane[a] - in.plane[b]));
        return distance(in.xyz[a], in.xyz[b]);
    };
    const auto is_sliver = [&](const IndexTriangle& t) {
        const double ab = edge_length(t[0], t[1]), bc = edge_length(t[1], t[2]), ca = edge_length(t[2], t[0]);
        const double longest = std::fmax(std::fmax(std::fmax(ab, bc), ca), 0.0);
        if (test == SliverTest::boundary_flat_in_plane) {
            if (!(in.is_boundary[t[0]] && in.is_boundary[t[1]] && in.is_boundary[t[2]])) return false;
            if (longest <= 0.0) return true;
            return std::fabs(cross(in.plane[t[1]] - in.plane[t[0]], in.plane[t[2]] - in.plane[t[0]])) / longest < 1e-5;
        }
        const double shortest = std::fmin(std::fmin(ab, bc), ca);
        const double area = length(cross(in.xyz[t[1]] - in.xyz[t[0]], in.xyz[t[2]] - in.xyz[t[0]]));
        return longest > 0.0 && shortest > 1e-9 * longest && area < 1e-9 * longest * longest;
    };
    const auto orient = [](Vec2 p, Vec2 q, Vec2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    for (int sweep = 1; sweep <= kMaxSliverSweeps; ++sweep) {
        const std::size_t n = tris.size();
        std::vector<std::uint8_t> sliver(n), flipped(n);
        std::vector<int> edge(n, -1);
        bool any_candidate = false;
        for (std::size_t t = 0; t < n; ++t) {
            sliver[t] = is_sliver(tris[t]);
            if (!sliver[t]) continue;
            int c = 0;
            for (int k = 1; k < 3; ++k)
                if (edge_length(tris[t][k], tris[t][(k + 1) % 3]) > edge_length(tris[t][c], tris[t][(c + 1) % 3])) c = k;
            if (in.boundary_edges->contains(tris[t][c], tris[t][(c + 1) % 3])) continue;
            edge[t] = c;
            any_candidate = true;
        }
        if (!any_candidate) return sweep;
        bool any = false;
        for (std::size_t t = 0; t < n; ++t) {
            if (edge[t] < 0 || flipped[t]) continue;
            const std::uint64_t e0 = tris[t][edge[t]], e1 = tris[t][(edge[t] + 1) % 3], opp = tris[t][(edge[t] + 2) % 3];
            std::size_t s = n;
            for (std::size_t c = 0; c < n && s == n; ++c) {
                if (c == t || sliver[c] || flipped[c]) continue;
                for (int k = 0; k < 3; ++k)
                    if (index_edge_key(tris[c][k], tris[c][(k + 1) % 3]) == index_edge_key(e0, e1)) s = c;
            }
            if (s == n) continue;
            std::uint64_t d = ~std::uint64_t{0};
            for (std::uint64_t v : tris[s])
                if (d == ~std::uint64_t{0} && v != e0 && v != e1) d = v;
            if (d == ~std::uint64_t{0}) continue;
            if (test == SliverTest::flat_in_space) {
                const Vec2 p0 = in.plane[e0], p1 = in.plane[e1], po = in.plane[opp], pd = in.plane[d];
                if (!(orient(p0, p1, po) * orient(p0, p1, pd) < 0.0 && orient(pd, po, p0) * orient(pd, po, p1) < 0.0))
                    continue;
            }
            tris[t] = {e0, d, opp};
            tris[s] = {d, e1, opp};
            flipped[t] = flipped[s] = 1;
            any = true;
        }
        if (!any) return sweep;
    }
    return kMaxSliverSweeps;
}

TEST(FlipSliverTriangles, MatchesThePlainRuleOnRandomLists)
{
    // Small point pools with many exactly collinear points, so that slivers are
    // common, edges are shared by many triangles and flips make new slivers over
    // many sweeps; both tests, with and without boundary edges.
    std::mt19937_64 rng(7);
    int long_runs = 0;
    for (int round = 0; round < 400; ++round) {
        const int points = 6 + static_cast<int>(rng() % 20);
        std::vector<Vec2> plane(points);
        std::vector<Vec3> xyz(points);
        std::vector<std::uint8_t> boundary(points);
        for (int i = 0; i < points; ++i) {
            const double x = static_cast<double>(rng() % 64) / 8.0;
            const bool on_line = rng() % 3 != 0;
            const double y = on_line ? 0.0 : static_cast<double>(rng() % 64) / 8.0 - 4.0;
            plane[i] = {x, y};
            xyz[i] = {x, on_line ? 0.0 : y, on_line ? 0.0 : static_cast<double>(rng() % 8)};
            boundary[i] = rng() % 8 != 0;
        }
        std::vector<IndexLoop> loops;
        if (round % 2 == 0) loops.push_back({0, 1, 2});
        const IndexEdgeSet edges = IndexEdgeSet::of_loops(loops);
        const SliverInput input{plane, xyz, boundary, &edges};
        Triangles tris(10 + rng() % 60);
        for (IndexTriangle& t : tris) t = {rng() % points, rng() % points, rng() % points};
        for (const SliverTest test : {SliverTest::boundary_flat_in_plane, SliverTest::flat_in_space}) {
            Triangles got = tris, want = tris;
            const int sweeps = flip_sliver_triangles(got, test, input);
            EXPECT_EQ(sweeps, reference_flips(want, test, input)) << round;
            EXPECT_EQ(got, want) << round;
            if (sweeps > 3) ++long_runs;
        }
    }
    // The lists reach the sweeps that look neighbours up per point.
    EXPECT_GT(long_runs, 20);
}

// A triangle standing up out of the plane, its height a factor of the
// flatness limit (1e-9 of its longest edge), against a neighbour across that
// edge: flipped exactly when below the limit, at any scale.
TEST(FlipSliverTriangles, FlatnessLimitInSpaceHoldsAtEveryScale)
{
    const std::vector<Vec2> plane = {{0, 0}, {1, 0}, {0.5, -0.5}, {0.5, 0.5}};
    const std::vector<std::uint8_t> boundary(4, 1);
    const IndexEdgeSet edges = IndexEdgeSet::of_loops({});
    for (const double scale : {1e-60, 1.0, 1e60}) {
        for (const double factor : {0.5, 0.999, 0.9999999, 1.0000001, 1.0004, 1.002, 2.0}) {
            const std::vector<Vec3> xyz = {
                {0, 0, 0}, {scale, 0, 0}, {0.5 * scale, 0, factor * 1e-9 * scale}, {0.5 * scale, scale, 0}};
            const SliverInput input{plane, xyz, boundary, &edges};
            Triangles got = {{0, 1, 2}, {1, 0, 3}}, want = got;
            flip_sliver_triangles(got, SliverTest::flat_in_space, input);
            reference_flips(want, SliverTest::flat_in_space, input);
            EXPECT_EQ(got, want) << scale << " " << factor;
            EXPECT_EQ(got[0] != (IndexTriangle{0, 1, 2}), factor < 1.0) << scale << " " << factor;
        }
    }
}

}  // namespace
}  // namespace morvalden
