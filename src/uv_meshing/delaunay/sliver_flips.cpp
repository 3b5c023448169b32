#include "uv_meshing/delaunay/sliver_flips.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "uv_meshing/delaunay/normal_winding.h"
#include "uv_meshing/delaunay/sliver_neighbours.h"
#include "core/double_pair.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kNoTriangle = std::numeric_limits<std::uint64_t>::max();

double plane_length(const SliverInput& in, std::uint64_t a, std::uint64_t b)
{
    const Vec2 d = in.plane[a] - in.plane[b];
    return std::sqrt(dot(d, d));
}

double space_length(const SliverInput& in, std::uint64_t a, std::uint64_t b) { return distance(in.xyz[a], in.xyz[b]); }

double edge_length(SliverTest test, const SliverInput& in, std::uint64_t a, std::uint64_t b)
{
    return test == SliverTest::boundary_flat_in_plane ? plane_length(in, a, b) : space_length(in, a, b);
}

[[gnu::always_inline]] inline bool is_flat_in_plane_sliver(const SliverInput& in, std::uint64_t a, std::uint64_t b,
                                                           std::uint64_t c)
{
    if (!(in.is_boundary[a] && in.is_boundary[b] && in.is_boundary[c])) return false;
    const double longest = max_ignore_nan(
        max_ignore_nan(max_ignore_nan(plane_length(in, a, b), plane_length(in, b, c)), plane_length(in, c, a)), 0.0);
    if (longest <= 0.0) return true;
    return std::fabs(cross(in.plane[b] - in.plane[a], in.plane[c] - in.plane[a])) / longest < 1e-5;
}

// The rare remainder of the flat-in-space test, from the squared edge lengths
// and the squared doubled area.
[[gnu::noinline]] bool is_flat_in_space_from_squares(double ab2, double bc2, double ca2, double area2)
{
    const double ab = std::sqrt(ab2);
    const double bc = std::sqrt(bc2);
    const double ca = std::sqrt(ca2);
    const double longest = max_ignore_nan(max_ignore_nan(max_ignore_nan(ab, bc), ca), 0.0);
    const double shortest = min_ignore_nan(min_ignore_nan(min_ignore_nan(ab, bc), ca), std::numeric_limits<double>::infinity());
    const double doubled_area = std::sqrt(area2);
    return longest > 0.0 && shortest > 1e-9 * longest && doubled_area < 1e-9 * longest * longest;
}

// x and y of a point as the two lanes of a pair.
using Pair = DoublePair;

Pair load_xy(const Vec3& p) noexcept
{
    Pair v;
    __builtin_memcpy(&v, &p, sizeof v);
    return v;
}

// The edges b - a and c - a of a triangle in space: {ex, ey}, {fx, fy} and
// {ez, fz}. The two edges, or x and y, go through each instruction as lanes
// of a pair; every difference is the one the scalar form takes.
struct CornerEdges {
    Pair e, f, z;
};

[[gnu::always_inline]] inline CornerEdges corner_edges(const Vec3* xyz, std::uint64_t a, std::uint64_t b,
                                                       std::uint64_t c)
{
    const Pair pa = load_xy(xyz[a]);
    const double az = xyz[a].z;
    return {load_xy(xyz[b]) - pa, load_xy(xyz[c]) - pa, Pair{xyz[b].z, xyz[c].z} - az};
}

[[gnu::always_inline]] inline bool is_flat_in_space_sliver(const Vec3* xyz, std::uint64_t b, std::uint64_t c,
                                                           const CornerEdges& edges)
{
    // The edge vectors from a serve both the lengths and the area: a - b is
    // exactly -(b - a), so its squares are the same bits. Every product and
    // sum is the one the scalar form takes, in the same order.
    const Pair e = edges.e, f = edges.f, z = edges.z;
    const Pair x_ef = __builtin_shufflevector(e, f, 0, 2);  // {ex, fx}
    const Pair y_ef = __builtin_shufflevector(e, f, 1, 3);  // {ey, fy}
    const Pair squares = x_ef * x_ef + y_ef * y_ef + z * z;
    const double ab2 = squares[0];
    const double ca2 = squares[1];
    // Most triangles are far from flat, and for them the test below passes
    // with a bound u on the squared edges in place of the longest, without
    // the third edge: |b - c|^2 <= 2 (|b - a|^2 + |c - a|^2), and the
    // roundings of the differences, squares and sums move that by a few
    // parts in 2^53 (and underflow by far less than 1e-300 in the range
    // checked), well inside u's margin of 2^-40. So u is at least every
    // computed square, and where the test passes with u it passes with the
    // longest edge too, rounding being monotonic. A u in range keeps both
    // squares in range, and a NaN or infinite square fails that test.
    const double u = 0x1.0000000001p+1 * (ab2 + ca2);
    const double floor = 1.001e-18 * u * u;
    // The squared area is the rounded sum of the normal's squares, and a
    // rounded sum of terms that are not negative is at least its last term:
    // when the z term alone passes, so does the sum, with no bound to allow
    // for. A u in range keeps every term finite, so the sum is no NaN then;
    // and a u of 5e-100 or more puts the larger square above 1e-100, since
    // u is at most four times it and a rounding step more.
    const Pair z_terms = e * __builtin_shufflevector(f, f, 1, 0);  // {ex fy, ey fx}
    const double nz = z_terms[0] - z_terms[1];
    if (u >= 5e-100 && u <= 1e100 && nz * nz > floor) return false;
    const double ex = e[0], ey = e[1], ez = z[0], fx = f[0], fy = f[1], fz = z[1];
    const double nx = ey * fz - ez * fy, ny = ez * fx - ex * fz;
    const double area2 = nx * nx + ny * ny + nz * nz;
    if (u <= 1e100 && std::max(ab2, ca2) >= 1e-100 && area2 > floor) return false;
    const double gx = xyz[b].x - xyz[c].x, gy = xyz[b].y - xyz[c].y, gz = xyz[b].z - xyz[c].z;  // b - c
    const double bc2 = gx * gx + gy * gy + gz * gz;
    // The same test with the longest edge: a doubled area whose square passes
    // 1e-18 times the longest edge's fourth power by 0.1 %, far above the
    // rounding of the roots and products below, settles it without them.
    if (ab2 <= 1e100 && bc2 <= 1e100 && ca2 <= 1e100) {
        const double l2 = std::max({ab2, bc2, ca2});
        if (l2 >= 1e-100 && area2 > 1.001e-18 * l2 * l2) return false;
    }
    return is_flat_in_space_from_squares(ab2, bc2, ca2, area2);
}

[[gnu::always_inline]] inline bool is_flat_in_space_sliver(const SliverInput& in, std::uint64_t a, std::uint64_t b,
                                                           std::uint64_t c)
{
    return is_flat_in_space_sliver(in.xyz.data(), b, c, corner_edges(in.xyz.data(), a, b, c));
}

bool is_sliver(SliverTest test, const SliverInput& in, const IndexTriangle& t)
{
    return test == SliverTest::boundary_flat_in_plane ? is_flat_in_plane_sliver(in, t[0], t[1], t[2])
                                                      : is_flat_in_space_sliver(in, t[0], t[1], t[2]);
}

double orient(Vec2 p, Vec2 q, Vec2 r) noexcept { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); }

// The quadrilateral e0, d, e1, opp is strictly convex: each diagonal
// separates the other's ends.
bool strictly_convex(const SliverInput& in, std::uint64_t e0, std::uint64_t e1, std::uint64_t opp, std::uint64_t d)
{
    const Vec2 p0 = in.plane[e0], p1 = in.plane[e1], po = in.plane[opp], pd = in.plane[d];
    return orient(p0, p1, po) * orient(p0, p1, pd) < 0.0 && orient(pd, po, p0) * orient(pd, po, p1) < 0.0;
}

// The edge of t a flip would remove: its longest, a later edge winning only
// when strictly longer. Returns the corner it starts at.
int longest_edge(SliverTest test, const SliverInput& input, const IndexTriangle& tri)
{
    int c = 0;
    double longest = edge_length(test, input, tri[0], tri[1]);
    for (int k = 1; k < 3; ++k) {
        const double l = edge_length(test, input, tri[k], tri[(k + 1) % 3]);
        if (l > longest) {
            longest = l;
            c = k;
        }
    }
    return c;
}

}  // namespace

bool is_flat_in_space_sliver(std::span<const Vec3> xyz, std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    return is_flat_in_space_sliver(SliverInput{{}, xyz, {}, nullptr}, a, b, c);
}

IndexEdgeSet IndexEdgeSet::of_loops(std::span<const IndexLoop> loops)
{
    IndexEdgeSet set = of_loops_when_asked(loops);
    set.file_loops();
    return set;
}

void IndexEdgeSet::file_loops() const
{
    std::size_t edges = 0;
    for (const IndexLoop& loop : unfiled_) edges += loop.size();
    map_ = FlatIndexMap<std::uint64_t, WordHash>(edges);
    for (const IndexLoop& loop : unfiled_) {
        for (std::size_t k = 0; k < loop.size(); ++k) map_.insert(index_edge_key(loop[k], loop[(k + 1) % loop.size()]), 0);
    }
    filed_ = true;
}

namespace {

// Per triangle: whether it is a sliver, and the corner starting the edge a flip
// would remove (-1 for no candidate: not a sliver, or that edge is on the
// boundary). Both depend on the triangle's corners alone.
struct SliverState {
    std::vector<std::uint8_t> sliver;
    std::vector<std::int8_t> flip_edge;
};

[[gnu::always_inline]] inline void assess(SliverState& state, std::size_t t, const IndexTriangle& tri, SliverTest test,
                                         const SliverInput& input)
{
    state.sliver[t] = is_sliver(test, input, tri) ? 1 : 0;
    state.flip_edge[t] = -1;
    if (!state.sliver[t]) return;
    const int c = longest_edge(test, input, tri);
    if (input.boundary_edges->contains(tri[c], tri[(c + 1) % 3])) return;
    state.flip_edge[t] = static_cast<std::int8_t>(c);
}

// The first sliver of the list, or its size: most fills have none, and this
// scan, with the test known here, settles them without the per-triangle state.
template <SliverTest Test>
std::size_t first_sliver(const std::vector<IndexTriangle>& triangles, const SliverInput& input, std::size_t from = 0)
{
    for (std::size_t t = from; t < triangles.size(); ++t) {
        const IndexTriangle& tri = triangles[t];
        if constexpr (Test == SliverTest::boundary_flat_in_plane) {
            if (is_flat_in_plane_sliver(input, tri[0], tri[1], tri[2])) return t;
        } else {
            if (is_flat_in_space_sliver(input, tri[0], tri[1], tri[2])) return t;
        }
    }
    return triangles.size();
}

// Sweeps up to this one look neighbours up in a table built by a scan of the
// whole list; later ones, which real faces seldom reach, in the per-point
// lists, so that a long run of sweeps that each flip a few triangles costs
// little more than its flips.
constexpr int kLastScanningSweep = 2;

// The sweeps of flip_sliver_triangles, given the first sliver of the list.
int flip_slivers_from(std::vector<IndexTriangle>& triangles, SliverTest test, const SliverInput& input,
                      std::size_t first)
{
    const std::size_t n = triangles.size();
    if (first >= n) return 1;  // no candidate: the first sweep would stop at once
    // The triangles before the first sliver are assessed already: no sliver, no flip edge.
    SliverState state{std::vector<std::uint8_t>(n), std::vector<std::int8_t>(n, -1)};
    std::vector<std::uint8_t> flipped(n);
    // The triangles with a flip edge, in list order: a triangle's test results
    // hold until it is flipped, so only the flipped ones are assessed again.
    std::vector<std::uint64_t> candidates;
    std::vector<std::uint64_t> changed;  // flipped in the last sweep, in no order
    for (std::size_t t = first; t < n; ++t) {
        assess(state, t, triangles[t], test, input);
        if (state.flip_edge[t] >= 0) candidates.push_back(t);
    }
    std::vector<std::uint64_t> wanted;
    std::vector<std::uint64_t> merged;
    std::optional<PointTriangles> at_point;
    for (int sweep = 1; sweep <= kMaxSliverSweeps; ++sweep) {
        if (sweep > 1) {
            std::sort(changed.begin(), changed.end());
            merged.clear();
            auto kept = candidates.begin();
            for (const std::uint64_t t : changed) {
                for (; kept != candidates.end() && *kept <= t; ++kept)
                    if (!flipped[*kept]) merged.push_back(*kept);
                flipped[t] = 0;
                assess(state, t, triangles[t], test, input);
                if (state.flip_edge[t] >= 0) merged.push_back(t);
            }
            for (; kept != candidates.end(); ++kept)
                if (!flipped[*kept]) merged.push_back(*kept);
            candidates.swap(merged);
        }
        if (candidates.empty()) return sweep;
        // The table is right for every triangle not yet flipped in this sweep,
        // and a flipped one is never a neighbour.
        std::optional<WantedEdgeTriangles> table;
        if (sweep <= kLastScanningSweep || !PointTriangles::fits(n)) {
            wanted.clear();
            for (const std::uint64_t t : candidates) {
                const int c = state.flip_edge[t];
                wanted.push_back(index_edge_key(triangles[t][c], triangles[t][(c + 1) % 3]));
            }
            table.emplace(triangles, wanted);
        } else if (!at_point) {
            at_point.emplace(triangles);
        }
        const auto eligible = [&](std::uint64_t c) { return !state.sliver[c] && !flipped[c]; };
        changed.clear();
        for (const std::uint64_t t : candidates) {
            // A triangle's vertices change only when it is flipped, which takes
            // it out of this sweep, so its edge choice still holds here.
            if (flipped[t]) continue;
            const IndexTriangle tri = triangles[t];
            const int c = state.flip_edge[t];
            const std::uint64_t e0 = tri[c];
            const std::uint64_t e1 = tri[(c + 1) % 3];
            const std::uint64_t opp = tri[(c + 2) % 3];
            // Only the first eligible neighbour is ever tried.
            std::uint64_t s = kNoTriangle;
            if (table) {
                for (std::uint64_t candidate : table->of(e0, e1)) {
                    if (candidate != t && eligible(candidate)) {
                        s = candidate;
                        break;
                    }
                }
            } else {
                s = at_point->first_with_edge(triangles, e0, e1, kNoTriangle,
                                              [&](std::uint64_t x) { return x != t && eligible(x); });
            }
            if (s == kNoTriangle) continue;
            std::uint64_t d = kNoTriangle;
            for (std::uint64_t v : triangles[s]) {
                if (v != e0 && v != e1) {
                    d = v;
                    break;
                }
            }
            if (d == kNoTriangle) continue;
            if (test == SliverTest::flat_in_space && !strictly_convex(input, e0, e1, opp, d)) continue;
            triangles[t] = {e0, d, opp};
            triangles[s] = {d, e1, opp};
            if (at_point) {
                at_point->add(d, t);
                at_point->add(opp, s);
            }
            flipped[t] = 1;
            flipped[s] = 1;
            changed.push_back(t);
            changed.push_back(s);
        }
        if (changed.empty()) return sweep;
    }
    return kMaxSliverSweeps;
}

}  // namespace

int flip_sliver_triangles(std::vector<IndexTriangle>& triangles, SliverTest test, const SliverInput& input)
{
    const std::size_t first = test == SliverTest::boundary_flat_in_plane
                                  ? first_sliver<SliverTest::boundary_flat_in_plane>(triangles, input)
                                  : first_sliver<SliverTest::flat_in_space>(triangles, input);
    return flip_slivers_from(triangles, test, input, first);
}

namespace {

// The fill's flips after its scan, which stopped at triangle `from`: in the
// plane from there, then in space from the first in-space sliver, which the
// scan found when below the list's size.
void flip_fill_slivers_after_scan(std::vector<IndexTriangle>& triangles, const SliverInput& input, bool in_space,
                                  std::size_t from, std::size_t first_in_space)
{
    using enum SliverTest;
    const std::size_t n = triangles.size();
    const std::size_t first_in_plane = first_sliver<boundary_flat_in_plane>(triangles, input, from);
    if (first_in_plane < n) {
        flip_slivers_from(triangles, boundary_flat_in_plane, input, first_in_plane);
        // The flips changed the list: the in-space pass looks at it anew.
        first_in_space = in_space ? first_sliver<flat_in_space>(triangles, input) : n;
    }
    if (first_in_space < n) flip_slivers_from(triangles, flat_in_space, input, first_in_space);
}

}  // namespace

void flip_fill_slivers(std::vector<IndexTriangle>& triangles, const SliverInput& input, bool in_space)
{
    const std::size_t n = triangles.size();
    std::size_t t = 0;
    std::size_t first_in_space = n;
    if (in_space) {
        // Both tests on each triangle while there is no sliver of either kind;
        // the in-plane test alone from the first in-space one on.
        for (; t < n; ++t) {
            const IndexTriangle& tri = triangles[t];
            if (is_flat_in_plane_sliver(input, tri[0], tri[1], tri[2])) break;
            if (is_flat_in_space_sliver(input, tri[0], tri[1], tri[2])) {
                first_in_space = t++;
                break;
            }
        }
    }
    flip_fill_slivers_after_scan(triangles, input, in_space, t, first_in_space);
}

namespace {

// The fill's flips after the winding scan stopped at a sliver: the list
// widened, then flipped from there as flip_fill_slivers_after_scan would.
[[gnu::noinline]] bool flip_after_winding_scan(std::span<const IndexTriangle32> corners, const SliverInput& input,
                                               std::vector<IndexTriangle>& flipped, std::size_t from,
                                               std::size_t first_in_space)
{
    flipped.resize(corners.size());
    for (std::size_t k = 0; k < corners.size(); ++k) flipped[k] = {corners[k][0], corners[k][1], corners[k][2]};
    flip_fill_slivers_after_scan(flipped, input, true, from, first_in_space);
    return false;
}

}  // namespace

bool flip_fill_slivers_and_wind(std::span<const IndexTriangle32> corners, const SliverInput& input,
                                std::span<const Vec3> normals, std::uint32_t* wound,
                                std::vector<IndexTriangle>& flipped)
{
    const std::size_t n = corners.size();
    const Vec3* const xyz = input.xyz.data();
    const Vec3* const normal = normals.data();
    for (std::size_t t = 0; t < n; ++t) {
        const IndexTriangle32& tri = corners[t];
        const std::uint64_t a = tri[0], b = tri[1], c = tri[2];
        if (is_flat_in_plane_sliver(input, a, b, c)) return flip_after_winding_scan(corners, input, flipped, t, n);
        // The in-space test's edges are the winding's: both from one reading
        // of the corners.
        const CornerEdges edges = corner_edges(xyz, a, b, c);
        if (is_flat_in_space_sliver(xyz, b, c, edges)) return flip_after_winding_scan(corners, input, flipped, t + 1, t);
        const bool along = turns_along({edges.e[0], edges.e[1], edges.z[0]}, {edges.f[0], edges.f[1], edges.z[1]},
                                       normal[a], normal[b], normal[c]);
        std::uint32_t* const out = wound + 3 * t;
        out[0] = static_cast<std::uint32_t>(a);
        out[1] = static_cast<std::uint32_t>(along ? b : c);
        out[2] = static_cast<std::uint32_t>(along ? c : b);
    }
    return true;
}

}  // namespace morvalden
