#include "triangulation/cdt/constrained_delaunay.h"

#include <algorithm>
#include <memory>
#include "core/error.h"

namespace morvalden {

std::vector<CdtEdge> ConstrainedDelaunay::edges_around_vertex(CdtVertex handle) const
{
    const std::uint32_t v = internal_vertex(handle);
    std::vector<CdtEdge> edges;
    if (vertex_slot_[v] == kNone) return edges;
    const std::uint32_t any = outgoing_slot(v);
    const std::size_t limit = static_cast<std::size_t>(triangle_count()) + 1;
    // Start right after an edge to the ghost vertex, so a hull vertex lists its
    // edges from one hull edge to the other.
    std::uint32_t first = any;
    std::uint32_t s = any;
    for (std::size_t budget = limit; budget > 0; --budget) {
        if (corner_[next(s)] == kGhost) {
            first = twin(prev(s));
            break;
        }
        s = twin(prev(s));
        if (s == any) break;
    }
    s = first;
    for (std::size_t budget = limit; budget > 0; --budget) {
        const std::uint32_t target = corner_[next(s)];
        if (target != kGhost) edges.push_back({handle_of_[target], is_fixed(s)});
        s = twin(prev(s));
        if (s == first) return edges;
    }
    fail("triangulation: the triangles around a vertex do not close");
}

bool ConstrainedDelaunay::is_constraint_edge(CdtVertex ha, CdtVertex hb) const
{
    const std::uint32_t a = internal_vertex(ha), b = internal_vertex(hb);
    if (a == b || vertex_slot_[a] == kNone) return false;
    const std::uint32_t s = find_edge(a, b);
    return s != kNone && is_fixed(s);
}

std::vector<CdtFace> ConstrainedDelaunay::inner_faces() const
{
    const std::uint32_t count = triangle_count();
    std::vector<std::uint32_t> face_of(count, kCdtOuterFace);
    std::uint32_t faces = 0;
    for (std::uint32_t t = 0; t < count; ++t)
        if (!is_ghost_triangle(t)) face_of[t] = faces++;
    std::vector<CdtFace> out;
    out.reserve(faces);
    for (std::uint32_t t = 0; t < count; ++t) {
        if (face_of[t] == kCdtOuterFace) continue;
        CdtFace f;
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t s = 4 * t + i;
            f.vertices[i] = handle_of_[corner_[s]];
            f.neighbours[i] = face_of[twin(s) / 4];
            f.constrained[i] = is_fixed(s);
        }
        out.push_back(f);
    }
    return out;
}

// Marks kInside in side[t] for each triangle t inside the constraints and
// returns the number of bounded triangles, room enough for those inside
// (faces_inside_constraints tells which): counting them in the flood would
// cost a step at every triangle.
std::size_t ConstrainedDelaunay::mark_inside_constraints(std::vector<std::uint8_t>& side) const
{
    enum Side : std::uint8_t { kUndecided, kInsideSide, kOutside, kGhostSide };
    static_assert(kInsideSide == kInside);
    const std::uint32_t count = triangle_count();
    side.clear();
    if (count == 0 || !planar_) return 0;
    // The ghost triangles are the ones around the ghost vertex: marking them
    // there, and noting the hull edges of the real triangles across them,
    // takes a walk around the hull instead of a look at every triangle.
    side.assign(count, kUndecided);
    // Each real triangle is pushed once at most; the hull edges, fewer than
    // the triangles, wait at the bottom of the same room until they seed.
    const auto stack = std::make_unique_for_overwrite<std::uint32_t[]>(count);
    std::size_t hull_count = 0;
    const std::uint32_t first = outgoing_slot(kGhost);
    std::uint32_t s = first;
    for (std::size_t budget = std::size_t{count} + 1;; --budget) {
        if (budget == 0 || hull_count == count) fail("triangulation: the triangles around a vertex do not close");
        side[s / 4] = kGhostSide;
        stack[hull_count++] = twin(next(s));  // the real side of the hull edge
        s = twin(prev(s));
        if (s == first) break;
    }
    // Seeds in listing order, each decided by its first hull edge: slots in
    // order put a triangle's edges together, its first one first. Then the
    // flood, last reached first.
    std::sort(stack.get(), stack.get() + hull_count);
    std::size_t top = 0;
    std::uint32_t seeded = kNone;
    for (std::size_t k = 0; k < hull_count; ++k) {
        const std::uint32_t edge = stack[k];
        const std::uint32_t t = edge / 4;
        if (t == seeded || side[t] == kGhostSide) continue;
        seeded = t;
        side[t] = is_fixed(edge) ? kInsideSide : kOutside;
        stack[top++] = t;  // top <= k: the hull edges still to read lie above
    }
    // Local pointers: a store of a mark may alias anything, and would make
    // the compiler read the arrays' addresses again after each one.
    std::uint8_t* const mark = side.data();
    const std::uint32_t* const twins = twin_.get();
    std::uint32_t* const pending = stack.get();
    while (top > 0) {
        const std::uint32_t t = pending[--top];
        const std::uint8_t here = mark[t];
        const std::uint8_t across = here == kInsideSide ? kOutside : kInsideSide;
        const auto spread = [&](std::uint32_t e) {
            const std::uint32_t entry = twins[e];
            const std::uint32_t g = (entry & ~kFixedBit) / 4;
            if (mark[g] != kUndecided) return;  // a ghost, or decided
            mark[g] = (entry & kFixedBit) != 0 ? across : here;
            pending[top++] = g;
        };
        spread(4 * t);
        spread(4 * t + 1);
        spread(4 * t + 2);
    }
    return count - hull_count;
}

namespace {

// Appends corners_of(t) for each triangle t marked inside, in order. The
// marks and the list's end go through locals: a store of a corner or of the
// end may alias the members for all the compiler knows, which it would
// otherwise read again at each triangle.
template <class Triangle, class CornersOf>
void append_marked(std::vector<Triangle>& out, const std::vector<std::uint8_t>& side, std::uint8_t inside,
                   const CornersOf& corners_of)
{
    const std::uint8_t* const mark = side.data();
    const std::uint32_t count = static_cast<std::uint32_t>(side.size());
    const std::size_t first = out.size();
    out.resize(first + out.capacity() - first);
    Triangle* end = out.data() + first;
    for (std::uint32_t t = 0; t < count; ++t)
        if (mark[t] == inside) *end++ = corners_of(t);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

std::vector<std::array<CdtVertex, 3>> ConstrainedDelaunay::faces_inside_constraints() const
{
    std::vector<std::uint8_t> side;
    std::vector<std::array<CdtVertex, 3>> out;
    // Appended into room of the right size: sizing the list would zero it first.
    out.reserve(mark_inside_constraints(side));
    const std::uint32_t* const handle = handle_of_.data();
    const std::uint32_t* const corner = corner_.get();
    append_marked(out, side, kInside, [&](std::uint32_t t) {
        return std::array<CdtVertex, 3>{handle[corner[4 * t]], handle[corner[4 * t + 1]], handle[corner[4 * t + 2]]};
    });
    return out;
}

std::vector<std::array<std::uint64_t, 3>> ConstrainedDelaunay::faces_inside_constraints(
    std::span<const std::uint64_t> value, std::uint64_t absent) const
{
    if (value.size() < vertex_of_.size()) fail("triangulation: fewer values than vertices");
    std::vector<std::uint8_t> side;
    std::vector<std::array<std::uint64_t, 3>> out;
    // Appended into room of the right size: sizing the list would zero it first.
    out.reserve(mark_inside_constraints(side));
    if (out.capacity() == 0) return out;
    // The value of each internal vertex, so that a corner takes one look-up.
    // Local pointers and counts: a store of a value or of the list's end may
    // alias the members for all the compiler knows, which it would otherwise
    // read again at each vertex and triangle.
    const std::size_t vertices = points_.size();
    const auto value_at = std::make_unique_for_overwrite<std::uint64_t[]>(vertices);
    std::uint64_t* const value_of = value_at.get();
    const std::uint32_t* const handle = handle_of_.data();
    const std::uint64_t* const given = value.data();
    value_of[kGhost] = absent;  // no triangle inside has it
    bool any_absent = false;
    for (std::size_t v = 1; v < vertices; ++v) {
        const std::uint32_t h = handle[v];
        const std::uint64_t x = h == kNone ? absent : given[h];
        value_of[v] = x;
        any_absent |= x == absent;
    }
    const std::uint32_t* const corner = corner_.get();
    const std::uint8_t* const mark = side.data();
    const std::uint32_t count = static_cast<std::uint32_t>(side.size());
    const auto corners_of = [&](std::uint32_t t) {
        return std::array<std::uint64_t, 3>{value_of[corner[4 * t]], value_of[corner[4 * t + 1]],
                                            value_of[corner[4 * t + 2]]};
    };
    if (!any_absent) {  // the usual case: every triangle inside is kept
        append_marked(out, side, kInside, corners_of);
        return out;
    }
    for (std::uint32_t t = 0; t < count; ++t) {
        if (mark[t] != kInside) continue;
        const std::array<std::uint64_t, 3> corners = corners_of(t);
        if (corners[0] != absent && corners[1] != absent && corners[2] != absent) out.push_back(corners);
    }
    return out;
}

}  // namespace morvalden
