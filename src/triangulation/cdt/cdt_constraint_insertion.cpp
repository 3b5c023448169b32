// Constraint edges inserted by flipping the edges they cross, then restoring the
// constrained Delaunay property by further flips:
//   S. W. Sloan, "A Fast Algorithm for Generating Constrained Delaunay Triangulations", 1993.
//   L. P. Chew, "Constrained Delaunay Triangulations", 1989.

#include <cstdint>
#include <algorithm>
#include <utility>

#include "triangulation/cdt/constrained_delaunay.h"
#include "triangulation/cdt/exact_predicates.h"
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
    if (corner_[next(first)] == to) return first;
    // The half-edge before slot s starts where the next edge around `from`
    // ends: each turn reads that one corner.
    std::uint32_t s = first;
    for (std::size_t budget = static_cast<std::size_t>(triangle_count()) + 1; budget > 0; --budget) {
        const std::uint32_t before = prev(s);
        const std::uint32_t end = corner_[before];
        s = twin(before);
        if (end == to) return s;
        if (s == first) return kNone;
    }
    fail("triangulation: the triangles around a vertex do not close");
}

void ConstrainedDelaunay::set_constrained(std::uint32_t s) noexcept
{
    const std::uint32_t t = twin(s);
    twin_[s] |= kFixedBit;
    twin_[t] |= kFixedBit;
}

// Follows the segment from a towards b up to the first vertex on it (b itself or
// a vertex exactly on the segment), which goes to `stop`. Returns false when the
// segment crosses a constraint edge first. When `trace` is given, records the
// crossed edges and the other sides of the crossed triangles. Changes nothing.
bool ConstrainedDelaunay::trace_segment(std::uint32_t a, std::uint32_t b, SegmentTrace* trace,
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
            if (y != kGhost && orient2d(pa, points_[x], pb) > 0.0 && orient2d(pa, points_[y], pb) < 0.0) {
                exit = next(s);  // the segment leaves triangle (a, x, y) through x-y
                if (trace) trace->sides.insert(trace->sides.end(), {a, x, y, a});
            }
        }
        if (exit != kNone) break;
        s = twin(prev(s));
        if (s == first) break;
    }
    if (exit == kNone) fail("triangulation: no triangle around the vertex holds the segment");

    // exit runs from a vertex right of a->b to one left of it.
    for (std::size_t budget = static_cast<std::size_t>(triangle_count()) + 1; budget > 0; --budget) {
        if (is_fixed(exit)) return false;
        const std::uint32_t x = corner_[exit], y = corner_[next(exit)];
        if (trace) trace->crossed.insert(trace->crossed.end(), {x, y});
        const std::uint32_t u = twin(exit);  // triangle (y, x, z)
        if (is_ghost_triangle(u / 4)) fail("triangulation: segment leaves the hull");
        const std::uint32_t z = corner_[prev(u)];
        const double o = z == b ? 0.0 : orient2d(pa, pb, points_[z]);
        if (o == 0.0) {
            if (trace) trace->sides.insert(trace->sides.end(), {x, z, z, y});
            stop = z;
            return true;
        }
        if (o > 0.0) {
            exit = next(u);  // x-z
            if (trace) trace->sides.insert(trace->sides.end(), {z, y});
        } else {
            exit = prev(u);  // z-y
            if (trace) trace->sides.insert(trace->sides.end(), {x, z});
        }
    }
    fail("triangulation: segment walk does not end");
}

bool ConstrainedDelaunay::try_insert_constraint(CdtVertex a, CdtVertex b)
{
    return insert_constraint(a, b) != Constraint::Refused;
}

bool ConstrainedDelaunay::try_insert_constraint_edge(CdtVertex a, CdtVertex b)
{
    return insert_constraint(a, b) == Constraint::Edge;
}

ConstrainedDelaunay::Constraint ConstrainedDelaunay::insert_constraint(CdtVertex ha, CdtVertex hb)
{
    const std::uint32_t a = internal_vertex(ha), b = internal_vertex(hb);
    if (a == b) return Constraint::Refused;
    // Already an edge, as most loop edges are: nothing crosses it.
    if (const std::uint32_t s = find_edge(a, b); s != kNone) {
        set_constrained(s);
        return Constraint::Edge;
    }
    return insert_crossing_constraint(a, b);
}

// The segment between internal vertices a and b, which is no edge: the
// tracing and flipping, kept out of the call that finds an edge in place.
ConstrainedDelaunay::Constraint ConstrainedDelaunay::insert_crossing_constraint(std::uint32_t a, std::uint32_t b)
{
    // Check the whole segment, piece by piece between the vertices on it, before
    // changing anything.
    SegmentTrace trace;
    std::uint32_t first_stop = kNone;
    if (!trace_segment(a, b, &trace, first_stop)) return Constraint::Refused;
    std::size_t budget = points_.size();
    for (std::uint32_t at = first_stop; at != b;) {
        if (budget-- == 0) fail("triangulation: segment trace does not end");
        std::uint32_t stop = kNone;
        if (!trace_segment(at, b, nullptr, stop)) return Constraint::Refused;
        at = stop;
    }
    // Flipping one piece may change the edges that later pieces cross: trace
    // those again when their turn comes.
    force_segment(a, first_stop, trace);
    budget = points_.size();
    for (std::uint32_t at = first_stop; at != b;) {
        if (budget-- == 0) fail("triangulation: segment trace does not end");
        trace.crossed.clear();
        trace.sides.clear();
        std::uint32_t stop = kNone;
        if (!trace_segment(at, b, &trace, stop)) fail("triangulation: constraint appeared on the segment");
        force_segment(at, stop, trace);
        at = stop;
    }
    return first_stop == b ? Constraint::Edge : Constraint::Split;
}

// Makes a-b an edge (no vertex lies inside it and no constraint crosses it) by
// flipping the crossed edges, marks it, and flips the triangles that changed
// back to constrained Delaunay.
void ConstrainedDelaunay::force_segment(std::uint32_t a, std::uint32_t b, const SegmentTrace& trace)
{
    const Vec2 pa = points_[a], pb = points_[b];
    // The crossed edges wait in a ring: each turn takes one and puts back at most
    // one, so k places suffice.
    const std::size_t k = trace.crossed.size() / 2;
    std::vector<EdgeKey> ring(std::max<std::size_t>(k, 1));
    for (std::size_t i = 0; i < k; ++i) ring[i] = {trace.crossed[2 * i], trace.crossed[2 * i + 1]};
    std::size_t head = 0, waiting = k;
    std::vector<EdgeKey> check;
    // Some crossed edge is always the diagonal of a strictly convex quadrilateral,
    // so each round through the ring flips at least one.
    std::size_t budget = 16 * (k + 2) * (k + 2) + 64;
    while (waiting > 0) {
        if (budget-- == 0) fail("triangulation: flips along a constraint do not end");
        const auto [u, w] = ring[head];
        head = (head + 1) % ring.size();
        --waiting;
        const std::uint32_t s = find_edge(u, w);
        if (s == kNone) fail("triangulation: crossed edge vanished");
        const std::uint32_t c = corner_[prev(s)], d = corner_[prev(twin(s))];
        EdgeKey again{u, w};
        if (strictly_apart(orient2d(points_[c], points_[d], points_[u]), orient2d(points_[c], points_[d], points_[w]))) {
            flip(s);
            again = {c, d};
            if (!strictly_apart(orient2d(pa, pb, points_[c]), orient2d(pa, pb, points_[d]))) {
                check.push_back(again);
                continue;
            }
        }
        ring[(head + waiting) % ring.size()] = again;
        ++waiting;
    }
    const std::uint32_t edge = find_edge(a, b);
    if (edge == kNone) fail("triangulation: constraint edge missing after flips");
    set_constrained(edge);

    // Lawson's flips, starting from every edge of the triangles that changed: the
    // new edges and the other sides of the crossed triangles. Each flip removes an
    // edge for good, so there are fewer than (vertices choose 2).
    for (std::size_t i = 0; i + 1 < trace.sides.size(); i += 2) check.emplace_back(trace.sides[i], trace.sides[i + 1]);
    const std::size_t n = points_.size();
    budget = 4 * (n * n / 2 + check.size()) + 64;
    while (!check.empty()) {
        if (budget-- == 0) fail("triangulation: flips after a constraint do not end");
        const auto [u, w] = check.back();
        check.pop_back();
        const std::uint32_t s = find_edge(u, w);
        if (s == kNone || is_fixed(s)) continue;
        const std::uint32_t t = twin(s);
        const std::uint32_t c = corner_[prev(s)], d = corner_[prev(t)];
        if (u == kGhost || w == kGhost || c == kGhost || d == kGhost) continue;
        if (incircle_sign_in_box(points_[u], points_[w], points_[c], points_[d], incircle_bound_) <= 0) continue;
        flip(s);
        check.insert(check.end(), {{u, d}, {d, w}, {w, c}, {c, u}});
    }
}

}  // namespace morvalden
