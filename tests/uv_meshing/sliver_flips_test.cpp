#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/winding_cases.h"
#include "uv_meshing/delaunay/normal_winding.h"
#include "uv_meshing/delaunay/sliver_flips.h"

namespace morvalden {
namespace {

using Triangles = std::vector<IndexTriangle>;

std::vector<IndexTriangle32> narrow(const Triangles& triangles)
{
    std::vector<IndexTriangle32> out;
    for (const IndexTriangle& t : triangles) {
        out.push_back({static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]), static_cast<std::uint32_t>(t[2])});
    }
    return out;
}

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

// A set filed at its first question answers as one filed at once: the
// loops' edges either way round, closing edges included, and nothing else.
TEST(IndexEdgeSet, FiledWhenAskedHoldsTheLoopEdges)
{
    const std::vector<IndexLoop> loops = {{0, 1, 2, 3}, {5, 7, 6}};
    const auto is_loop_edge = [&](std::uint64_t a, std::uint64_t b) {
        for (const IndexLoop& loop : loops) {
            for (std::size_t k = 0; k < loop.size(); ++k) {
                const std::uint64_t u = loop[k], w = loop[(k + 1) % loop.size()];
                if ((u == a && w == b) || (u == b && w == a)) return true;
            }
        }
        return false;
    };
    const IndexEdgeSet eager = IndexEdgeSet::of_loops(loops);
    const IndexEdgeSet lazy = IndexEdgeSet::of_loops_when_asked(loops);
    int edges = 0;
    for (std::uint64_t a = 0; a < 9; ++a) {
        for (std::uint64_t b = 0; b < 9; ++b) {
            EXPECT_EQ(lazy.contains(a, b), is_loop_edge(a, b)) << a << " " << b;
            EXPECT_EQ(eager.contains(a, b), is_loop_edge(a, b)) << a << " " << b;
            edges += is_loop_edge(a, b);
        }
    }
    EXPECT_EQ(edges, 14);  // 7 edges, each asked both ways round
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

// The fill's flips, from one scan for the first sliver of each kind, leave the
// list the two passes leave one after the other, wherever the first sliver of
// each kind lies: none, in space only, in the plane before or after the first
// in space; with and without the pass in space.
TEST(FlipFillSlivers, MatchesThePassesOneAfterTheOther)
{
    std::mt19937_64 rng(23);
    enum Case { none, in_space_only, in_plane_first, in_space_first, cases };
    int seen[cases] = {};
    for (int round = 0; round < 2000; ++round) {
        // Points off a line, but for a few on the x axis in space and a few
        // others on it in the plane, whose triangles are the slivers of each
        // kind.
        const int points = 12 + static_cast<int>(rng() % 20);
        std::vector<Vec2> plane(points);
        std::vector<Vec3> xyz(points);
        std::vector<std::uint8_t> boundary(points);
        const auto off = [&] { return 1.0 + static_cast<double>(rng() % 64) / 8.0; };
        for (int i = 0; i < points; ++i) {
            const double x = static_cast<double>(rng() % 64) / 8.0;
            const bool on_line_in_space = rng() % 3 == 0, on_line_in_plane = rng() % 2 == 0;
            plane[i] = {x, on_line_in_plane ? 0.0 : off()};
            xyz[i] = {x, on_line_in_space ? 0.0 : off(), on_line_in_space ? 0.0 : off()};
            boundary[i] = rng() % 2 == 0;
        }
        const std::vector<IndexLoop> loops = {{0, 1, 2}};
        const IndexEdgeSet edges = IndexEdgeSet::of_loops(loops);
        const SliverInput input{plane, xyz, boundary, &edges};
        Triangles tris(rng() % 40);
        for (IndexTriangle& t : tris) {
            t = {rng() % points, rng() % points, rng() % points};
            while (rng() % 8 != 0 && (t[1] == t[0] || t[2] == t[0] || t[2] == t[1])) t[rng() % 3] = rng() % points;
        }
        const auto first = [&](auto&& is_sliver) {
            std::size_t t = 0;
            while (t < tris.size() && !is_sliver(tris[t])) ++t;
            return t;
        };
        const std::size_t in_plane = first([&](const IndexTriangle& t) {
            // Exactly on the line or with a repeated corner: flat by any measure.
            return boundary[t[0]] && boundary[t[1]] && boundary[t[2]] &&
                   cross(plane[t[1]] - plane[t[0]], plane[t[2]] - plane[t[0]]) == 0.0;
        });
        const std::size_t in_space = first([&](const IndexTriangle& t) { return is_flat_in_space_sliver(xyz, t[0], t[1], t[2]); });
        const Case kind = in_plane == tris.size() ? (in_space == tris.size() ? none : in_space_only)
                                                  : (in_plane < in_space ? in_plane_first : in_space_first);
        ++seen[kind];
        for (const bool with_space : {true, false}) {
            Triangles got = tris, want = tris;
            flip_sliver_triangles(want, SliverTest::boundary_flat_in_plane, input);
            if (with_space) flip_sliver_triangles(want, SliverTest::flat_in_space, input);
            flip_fill_slivers(got, input, with_space);
            ASSERT_EQ(got, want) << "round " << round << " case " << kind << " " << with_space;
        }
        // Winding in the scan: the flips' list, and, for a list without a
        // sliver, the corners the plain winding gives it.
        std::vector<Vec3> normals(points);
        for (Vec3& n : normals) n = {off() - 4.5, off() - 4.5, off() - 4.5};
        Triangles got;
        std::vector<std::uint32_t> wound(3 * tris.size(), 7), want_wound(3 * tris.size());
        const bool whole = flip_fill_slivers_and_wind(narrow(tris), input, normals, wound.data(), got);
        Triangles want = tris;
        flip_fill_slivers(want, input, true);
        ASSERT_EQ(whole, kind == none) << "round " << round;
        if (!whole) {
            ASSERT_EQ(got, want) << "round " << round;
        } else {
            orient_triangles_by_normals(tris, xyz, normals, want_wound.data());
            ASSERT_EQ(wound, want_wound) << "round " << round;
        }
    }
    for (int kind = 0; kind < cases; ++kind) EXPECT_GT(seen[kind], 100) << kind << ": " << seen[kind];
}

// The winding in the sliver scan against the plain winding where its steps
// could part from it: repeated, collinear, huge (products overflow) and NaN
// corners, normals of every sign, zero and NaN, and normals whose sum changes
// sign with the order it is taken in; lists of every length up to a few.
TEST(FlipFillSliversAndWind, WindsAsThePlainWinding)
{
    std::mt19937 rng(11);
    const WindingPoints w = hard_winding_points(rng);
    const std::vector<Vec3>& xyz = w.positions;
    const std::vector<Vec3>& normals = w.normals;
    // No point on the boundary: no sliver in the plane.
    const std::vector<Vec2> plane(xyz.size());
    const std::vector<std::uint8_t> boundary(xyz.size(), 0);
    const IndexEdgeSet edges = IndexEdgeSet::of_loops({});
    const SliverInput input{plane, xyz, boundary, &edges};
    std::size_t along = 0, against = 0;
    for (int round = 0; round < 600; ++round) {
        Triangles tris(round % 9);
        for (IndexTriangle& t : tris) {
            for (std::uint64_t& c : t) c = rng() % xyz.size();
        }
        if (!tris.empty() && round % 3 == 0) tris[rng() % tris.size()] = {6, 7, 8};
        // Collinear corners 0, 1, 2 make the list's only slivers: it is then flipped, not wound.
        bool sliver = false;
        for (const IndexTriangle& t : tris) sliver = sliver || is_flat_in_space_sliver(xyz, t[0], t[1], t[2]);
        Triangles flipped;
        std::vector<std::uint32_t> wound(3 * tris.size()), want(3 * tris.size());
        ASSERT_EQ(flip_fill_slivers_and_wind(narrow(tris), input, normals, wound.data(), flipped), !sliver) << round;
        if (sliver) continue;
        orient_triangles_by_normals(tris, xyz, normals, want.data());
        ASSERT_EQ(wound, want) << round;
        for (std::size_t k = 0; k < tris.size(); ++k) ++(wound[3 * k + 1] == tris[k][1] ? along : against);
    }
    EXPECT_GT(along, 300u);
    EXPECT_GT(against, 300u);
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

// The flat-in-space test written out plainly from the squared lengths and the
// squared doubled area.
bool plain_flat_in_space(Vec3 a, Vec3 b, Vec3 c)
{
    const double ab = std::sqrt(distance_squared(a, b));
    const double bc = std::sqrt(distance_squared(b, c));
    const double ca = std::sqrt(distance_squared(c, a));
    const double area = std::sqrt(length_squared(cross(b - a, c - a)));
    const double longest = std::fmax(std::fmax(std::fmax(ab, bc), ca), 0.0);
    const double shortest = std::fmin(std::fmin(ab, bc), ca);
    return longest > 0.0 && shortest > 1e-9 * longest && area < 1e-9 * longest * longest;
}

TEST(FlatInSpaceSliver, MatchesThePlainRuleOnRandomTriangles)
{
    std::mt19937_64 rng(47);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const auto random_vec = [&] { return Vec3{unit(rng), unit(rng), unit(rng)}; };
    // A factor of the flatness limit: spread widely, or within a few parts per
    // million of the limit itself or of the 0.05 % margin of the quick exit,
    // or within a rounding step or two of the limit.
    const auto near_limit = [&] {
        switch (rng() % 4) {
        case 0: return 0.75 + 0.5 * unit(rng);
        case 1: return 1.0 + 1e-5 * unit(rng);
        case 2: return 1.0005 * (1.0 + 1e-5 * unit(rng));
        default: return 1.0 + 3e-16 * unit(rng);
        }
    };
    enum Shape { raised, nearly_flat, vanishing_edge, at_the_limit, shapes };
    int flat[shapes] = {};
    for (int round = 0; round < 200000; ++round) {
        const Shape shape = static_cast<Shape>(round % shapes);
        Vec3 a = random_vec(), b = random_vec(), c = random_vec();
        // At the limit a rounding step of a corner moves the height by far more
        // than a rounding step of the area, unless the raised corner lies a
        // few times 1e-9 from an exact corner.
        const bool near_exact_corner = shape == at_the_limit && rng() % 2 == 0;
        if (near_exact_corner) a = {0, 0, 0};
        const Vec3 along = b - a;
        if (shape == nearly_flat && rng() % 2 == 0) {
            // Along the axes from the origin, so the height is not lost to the
            // rounding of the corners and can land within a rounding step of
            // the limit; axes and signs shuffled.
            const double factor = rng() % 2 == 0 ? 1.0 + 3e-16 * unit(rng) : near_limit();
            const double base = 1.0 + unit(rng), height = factor * 1e-9 * base;
            const double corners[3][3] = {{0, 0, 0}, {base, 0, 0}, {base * (0.5 + 0.4 * unit(rng)), height, 0}};
            const int axis = static_cast<int>(rng() % 3);
            const double sign = rng() % 2 ? 1.0 : -1.0;
            Vec3* out[3] = {&a, &b, &c};
            for (int k = 0; k < 3; ++k) {
                double* xyz = &out[k]->x;
                for (int d = 0; d < 3; ++d) xyz[(d + axis) % 3] = sign * corners[k][d];
            }
        } else if (shape == nearly_flat) {
            // c above a point of ab (or beyond b) at a height near the limit.
            const Vec3 up = cross(along, random_vec());
            const bool beyond = rng() % 4 == 0;
            const double longest = (beyond ? 1.5 : 1.0) * length(along);
            c = a + (beyond ? 1.5 : 0.5 + 0.4 * unit(rng)) * along +
                (near_limit() * 1e-9 * longest * longest / length(along) / length(up)) * up;
        } else if (shape == vanishing_edge) {
            // c off b by about 1e-9 of ab, in a random direction.
            const Vec3 off = random_vec();
            c = b + (near_limit() * 1e-9 * length(along) / length(off)) * off;
        }
        // Scales up to where the squares overflow or the products underflow,
        // often around where the fourth power of an edge leaves the normal range.
        const double scale = std::pow(10.0, rng() % 2 == 0 ? 160.0 * unit(rng)
                                                           : 76.0 * (1.0 + 0.1 * unit(rng)) * (rng() % 2 ? 1 : -1));
        const Vec3 shift = rng() % 8 == 0 && !near_exact_corner ? random_vec() * (scale * 1e6) : Vec3{0, 0, 0};
        std::vector<Vec3> xyz = {a * scale + shift, b * scale + shift, c * scale + shift};
        if (shape == at_the_limit) {
            // c raised from a point of ab by the height where the plain rule
            // turns, found by halving in the final coordinates, so the two
            // answers are a rounding step apart; either side is taken.
            const Vec3 up = cross(along, random_vec());
            const double at = near_exact_corner ? 6e-9 + 4e-9 * unit(rng) : 0.5 + 0.4 * unit(rng);
            const Vec3 foot = (a + at * along) * scale + shift;
            const Vec3 step = (1e-9 * length(along) / length(up)) * (up * scale);
            double low = 0.5, high = 2.0;
            for (int halving = 0; halving < 64; ++halving) {
                const double mid = 0.5 * (low + high);
                (plain_flat_in_space(xyz[0], xyz[1], foot + mid * step) ? low : high) = mid;
            }
            xyz[2] = foot + (rng() % 2 == 0 ? low : high) * step;
        }
        if (rng() % 64 == 0) {
            const double odd[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
            const std::size_t k = rng() % 9;
            (&xyz[k / 3].x)[k % 3] = odd[rng() % 3];
        }
        const std::uint64_t p = rng() % 3, q = (p + 1 + rng() % 2) % 3, r = 3 - p - q;
        const bool want = plain_flat_in_space(xyz[p], xyz[q], xyz[r]);
        ASSERT_EQ(is_flat_in_space_sliver(xyz, p, q, r), want)
            << round << ": " << xyz[p].x << " " << xyz[p].y << " " << xyz[p].z << " / " << xyz[q].x << " " << xyz[q].y
            << " " << xyz[q].z << " / " << xyz[r].x << " " << xyz[r].y << " " << xyz[r].z;
        flat[shape] += want ? 1 : 0;
    }
    // Both answers come up often among the shapes made to sit at the limits.
    for (const Shape shape : {nearly_flat, vanishing_edge, at_the_limit}) {
        EXPECT_GT(flat[shape], 5000) << shape;
        EXPECT_LT(flat[shape], 45000) << shape;
    }
}

}  // namespace
}  // namespace morvalden
