// Constraint edges inserted by flipping the edges they cross, then restoring the
// constrained Delaunay property by further flips:
//   S. W. Sloan, "A Fast Algorithm for Generating Constrained Delaunay Triangulations", 1993.
//   L. P. Chew, "Constrained Delaunay Triangulations", 1989.

#include <cstdint>
#include <deque>
#include <utility>

#include "brep/cdt/constrained_delaunay.h"
#include "brep/cdt/exact_predicates.h"
#include "core/error.h"

namespace morvalden {
namespace {

using EdgeKey = std::pair<std::uint32_t, std::uint32_t>;

// For q on the line through a and b (q != a): whether q lies on the side of a
// where b is. Comparing one coordinate is exact.
bool same_direction(Vec2 a, Vec2 q, Vec2 b)
{
    if (q.x != a.x) return (q.x > a.x) == (b.x > a.x);
    return (q.y > a.y) == (b.y > a.y);
}

bool strictly_apart(double o1, double o2) { return (o1 > 0.0 && o2 < 0.0) || (o1 < 0.0 && o2 > 0.0); }

}  // namespace

std::uint32_t ConstrainedDelaunay::outgoing_slot(std::uint32_t v) const
{
    const std::uint32_t s = vertex_slot_[v];
    if (s == kNone || corner_[s] != v) fail("triangulation: vertex has no triangle");
    return s;
}

// The slot of the half-edge from -> to, or kNone. Turns around `from` through
// the twins of the incoming half-edges.
std::uint32_t ConstrainedDelaunay::find_edge(std::uint32_t from, std::uint32_t to) const
{
    const std::uint32_t first = outgoing_slot(from);
    std::uint32_t s = first;
    for (std::size_t budget = static_cast<std::size_t>(triangle_count()) + 1; budget > 0; --budget) {
        if (corner_[next(s)] == to) return s;
        s = twin_[prev(s)];
        if (s == first) return kNone;
    }
    fail("triangulation: the triangles around a vertex do not close");
}

void ConstrainedDelaunay::set_constrained(std::uint32_t s) noexcept { fixed_[s] = fixed_[twin_[s]] = 1; }

// Follows the segment from a towards b up to the first vertex on it (b itself or
// a vertex exactly on the segment), which goes to `stop`. Returns false when the
// segment crosses a constraint edge first. Appends the end vertices of every
// crossed edge to `crossed` when given. Changes nothing.
bool ConstrainedDelaunay::trace_segment(std::uint32_t a, std::uint32_t b, std::vector<std::uint32_t>* crossed,
                                        std::uint32_t& stop) const
{
    const Vec2 pa = points_[a], pb = points_[b];
    const std::uint32_t first = outgoing_slot(a);
    std::uint32_t s = first;
    std::uint32_t exit = kNone;
    for (std::size_t budget = static_cast<std::size_t>(triangle_count()) + 1; budget > 0 && exit == kNone;
         --budget) {
        const std::uint32_t x = corner_[next(s)];
        if (x != kGhost) {
            if (x == b || (orient2d(pa, points_[x], pb) == 0.0 && same_direction(pa, points_[x], pb))) {
                stop = x;
                return true;
            }
            const std::uint32_t y = corner_[prev(s)];
            if (y != kGhost && orient2d(pa, points_[x], pb) > 0.0 && orient2d(pa, points_[y], pb) < 0.0)
                exit = next(s);  // the segment leaves triangle (a, x, y) through x-y
        }
        if (exit != kNone) break;
        s = twin_[prev(s)];
        if (s == first) break;
    }
    if (exit == kNone) fail("triangulation: no triangle around the vertex holds the segment");

    // exit runs from a vertex right of a->b to one left of it.
    for (std::size_t budget = static_cast<std::size_t>(triangle_count()) + 1; budget > 0; --budget) {
        if (fixed_[exit]) return false;
        if (crossed) crossed->insert(crossed->end(), {corner_[exit], corner_[next(exit)]});
        const std::uint32_t u = twin_[exit];
        if (is_ghost_triangle(u / 3)) fail("triangulation: segment leaves the hull");
        const std::uint32_t z = corner_[prev(u)];
        if (z == b) {
            stop = b;
            return true;
        }
        const double o = orient2d(pa, pb, points_[z]);
        if (o == 0.0) {
            stop = z;
            return true;
        }
        exit = o > 0.0 ? next(u) : prev(u);
    }
    fail("triangulation: segment walk does not end");
}

bool ConstrainedDelaunay::try_insert_constraint(CdtVertex ha, CdtVertex hb)
{
    const std::uint32_t a = internal_vertex(ha), b = internal_vertex(hb);
    if (a == b) return false;
    // Already an edge: nothing crosses it.
    if (const std::uint32_t s = find_edge(a, b); s != kNone) {
        set_constrained(s);
        return true;
    }
    // Check the whole segment, piece by piece between the vertices on it, before
    // changing anything.
    std::vector<std::uint32_t> crossed;
    std::uint32_t first_stop = kNone;
    if (!trace_segment(a, b, &crossed, first_stop)) return false;
    std::size_t budget = points_.size();
    for (std::uint32_t at = first_stop; at != b;) {
        if (budget-- == 0) fail("triangulation: segment trace does not end");
        std::uint32_t stop = kNone;
        if (!trace_segment(at, b, nullptr, stop)) return false;
        at = stop;
    }
    // Flipping one piece may change the edges that later pieces cross: trace
    // those again when their turn comes.
    force_segment(a, first_stop, crossed);
    budget = points_.size();
    for (std::uint32_t at = first_stop; at != b;) {
        if (budget-- == 0) fail("triangulation: segment trace does not end");
        crossed.clear();
        std::uint32_t stop = kNone;
        if (!trace_segment(at, b, &crossed, stop)) fail("triangulation: constraint appeared on the segment");
        force_segment(at, stop, crossed);
        at = stop;
    }
    return true;
}

// Makes a-b an edge (no vertex lies inside it and no constraint crosses it) by
// flipping the crossed edges, marks it, and flips the new edges back to
// constrained Delaunay.
void ConstrainedDelaunay::force_segment(std::uint32_t a, std::uint32_t b, std::span<const std::uint32_t> crossed)
{
    const Vec2 pa = points_[a], pb = points_[b];
    std::deque<EdgeKey> pending;
    for (std::size_t i = 0; i + 1 < crossed.size(); i += 2) pending.emplace_back(crossed[i], crossed[i + 1]);
    std::vector<EdgeKey> made;
    // Some crossed edge is always the diagonal of a strictly convex quadrilateral,
    // so each round through the queue flips at least one.
    const std::size_t k = pending.size();
    std::size_t budget = 16 * (k + 2) * (k + 2) + 64;
    while (!pending.empty()) {
        if (budget-- == 0) fail("triangulation: flips along a constraint do not end");
        const auto [u, w] = pending.front();
        pending.pop_front();
        const std::uint32_t s = find_edge(u, w);
        if (s == kNone) fail("triangulation: crossed edge vanished");
        const std::uint32_t c = corner_[prev(s)], d = corner_[prev(twin_[s])];
        if (!strictly_apart(orient2d(points_[c], points_[d], points_[u]), orient2d(points_[c], points_[d], points_[w]))) {
            pending.emplace_back(u, w);
            continue;
        }
        flip(s);
        if (strictly_apart(orient2d(pa, pb, points_[c]), orient2d(pa, pb, points_[d])))
            pending.emplace_back(c, d);
        else
            made.emplace_back(c, d);
    }
    const std::uint32_t edge = find_edge(a, b);
    if (edge == kNone) fail("triangulation: constraint edge missing after flips");
    set_constrained(edge);

    // Check every edge of the triangles that changed: the new edges and the sides
    // of the triangles on both of their sides and on both sides of a-b.
    made.emplace_back(a, b);
    const std::size_t made_count = made.size();
    for (std::size_t i = 0; i < made_count; ++i) {
        const std::uint32_t s = find_edge(made[i].first, made[i].second);
        if (s == kNone) continue;
        for (const std::uint32_t side : {next(s), prev(s), next(twin_[s]), prev(twin_[s])})
            made.emplace_back(corner_[side], corner_[next(side)]);
    }

    // Lawson's flips over the new edges; each flip removes an edge for good, so
    // there are fewer than (vertices choose 2).
    const std::size_t n = points_.size();
    budget = 4 * (n * n / 2 + made.size()) + 64;
    while (!made.empty()) {
        if (budget-- == 0) fail("triangulation: flips after a constraint do not end");
        const auto [u, w] = made.back();
        made.pop_back();
        const std::uint32_t s = find_edge(u, w);
        if (s == kNone || fixed_[s]) continue;
        const std::uint32_t t = twin_[s];
        if (is_ghost_triangle(s / 3) || is_ghost_triangle(t / 3)) continue;
        const std::uint32_t c = corner_[prev(s)], d = corner_[prev(t)];
        if (incircle(points_[u], points_[w], points_[c], points_[d]) <= 0.0) continue;
        flip(s);
        made.insert(made.end(), {{u, d}, {d, w}, {w, c}, {c, u}});
    }
}

}  // namespace morvalden
