// Incremental insertion with edge flips and walking point location:
//   C. L. Lawson, "Software for C1 Surface Interpolation", 1977.
//   L. J. Guibas, J. Stolfi, "Primitives for the Manipulation of General Subdivisions and the Computation of Voronoi Diagrams", 1985.
//   O. Devillers, S. Pion, M. Teillaud, "Walking in a Triangulation", 2002.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "triangulation/cdt/constrained_delaunay.h"
#include "triangulation/cdt/exact_predicates.h"
#include "core/error.h"
#include "core/processor_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVALDEN_VEX_PLACEMENT 1
#endif

namespace morvalden {
namespace {

// Walks from the last vertex placed stay a few triangles long on real faces,
// whose points the spatial order keeps near one another: about 8 triangles per
// point at most, on average over a call. Points that no order keeps near (such
// as a long band far thinner than the spacing of the points along it) can make
// every walk cross a large part of the triangulation. Past this many triangles
// per point, plus a fixed allowance, the rest of the call's walks start from
// the hint grid instead.
constexpr std::uint64_t kWalkStepsPerPoint = 64;
constexpr std::uint64_t kWalkStepsAllowance = 4096;

}  // namespace

// What the placements of one call share, made once for the call: the bounds
// of the box the points lie in, with their negations, the budget of flips
// after each insertion, and the hint grid the walks start from (none until
// a bulk insertion's walks grow long). Through a reference they stay put
// on the stack, where each placement made and stored them again.
struct ConstrainedDelaunay::Placing {
    SignBound orient_bound;
    SignBound incircle_bound;
    std::size_t flip_budget;
    WalkHintGrid* hints;
};

ConstrainedDelaunay::Placing ConstrainedDelaunay::placing()
{
    // Each flip adds an edge at the new vertex and none takes one away, so
    // there are fewer flips after an insertion than vertices; the bulk
    // insertion has sized the vertex list for all of its points before the
    // first. The flip stack holds the insertion step's edges and one more
    // per flip, so with room for those of the budget it never grows in the
    // flip loop.
    const std::size_t budget = points_.size() + 64;
    if (stack_room_ < budget + kFlipStackStart) {
        stack_room_ = 2 * (budget + kFlipStackStart);
        stack_ = std::make_unique_for_overwrite<std::uint32_t[]>(stack_room_);
    }
    return {orient_bound_, incircle_bound_, budget, nullptr};
}

ConstrainedDelaunay::ConstrainedDelaunay() : points_(1, Vec2{}), vertex_slot_(1, kNone), handle_of_(1, kNone) {}

Vec2 ConstrainedDelaunay::vertex_position(CdtVertex v) const { return points_[internal_vertex(v)]; }

// A new internal vertex at p, not yet in any triangle and without a handle.
std::uint32_t ConstrainedDelaunay::add_point(Vec2 p)
{
    if (points_.size() >= kMaxVertices) fail("triangulation: too many vertices");
    if (!(p.x >= box_lo_.x && p.x <= box_hi_.x && p.y >= box_lo_.y && p.y <= box_hi_.y)) widen_box(p, p);
    points_.push_back(p);
    vertex_slot_.push_back(kNone);
    handle_of_.push_back(kNone);
    return static_cast<std::uint32_t>(points_.size() - 1);
}

void ConstrainedDelaunay::widen_box(Vec2 lo, Vec2 hi) noexcept
{
    box_lo_ = {std::min(box_lo_.x, lo.x), std::min(box_lo_.y, lo.y)};
    box_hi_ = {std::max(box_hi_.x, hi.x), std::max(box_hi_.y, hi.y)};
    const double w = box_hi_.x - box_lo_.x, h = box_hi_.y - box_lo_.y;
    incircle_bound_ = incircle_box_bound(w, h);
    orient_bound_ = orient_box_bound(w, h);
}

std::optional<CdtVertex> ConstrainedDelaunay::insert_vertex(Vec2 p)
{
    if (!accepts_coordinate(p.x) || !accepts_coordinate(p.y)) return std::nullopt;
    const std::uint32_t v = add_point(p);
    const std::uint32_t got = place<SwappedLanes>(v, placing());
    if (got != v) {
        points_.pop_back();
        vertex_slot_.pop_back();
        handle_of_.pop_back();
        return handle_of_[got];
    }
    handle_of_[v] = static_cast<CdtVertex>(vertex_of_.size());
    vertex_of_.push_back(v);
    return handle_of_[v];
}

// Room for `more` triangles, growing geometrically so that repeated small
// requests stay amortised constant. The new room is left unwritten.
void ConstrainedDelaunay::grow_triangles(std::size_t more)
{
    const std::size_t slots = 4 * (std::size_t{triangles_} + more);
    if (slots <= slot_capacity_) return;
    const std::size_t grown = std::max(slots, 2 * slot_capacity_);
    auto corner = std::make_unique_for_overwrite<std::uint32_t[]>(grown);
    auto twin = std::make_unique_for_overwrite<std::uint32_t[]>(grown);
    // Byte copies, as the unused fourth slots hold no value.
    const std::size_t used = 4 * std::size_t{triangles_} * sizeof(std::uint32_t);
    if (used > 0) {
        std::memcpy(corner.get(), corner_.get(), used);
        std::memcpy(twin.get(), twin_.get(), used);
    }
    corner_ = std::move(corner);
    twin_ = std::move(twin);
    slot_capacity_ = grown;
}

// The bulk insertion's loop, here so that place is inlined into it: each
// key's point usable[k] goes in as a new vertex, its vertex (or the one
// already at its position) noted in vertex[k]. The vertex records have room
// for every point from the start, their new entries without a vertex and
// without a handle, and are cut back to the vertices placed at the end: a
// point at the position of a vertex leaves its entries as they were, for the
// next point to take.
//
// The loop is built twice, for the x86-64 baseline and for processors with
// AVX, whose encodings of the same 128-bit operations keep both sources and
// read unaligned memory: the predicates' pairs then need no copies to keep
// the values they go on using, and a pair's two lanes are joined by one
// horizontal subtraction or addition (VexLanes). Each operation is the
// same, without fused multiply-add, so both copies give the same bits.
void ConstrainedDelaunay::place_in_order(std::span<const Vec2> usable, std::span<const std::uint64_t> order,
                                         std::span<std::uint32_t> vertex, Kernels kernels)
{
#if defined(MORVALDEN_VEX_PLACEMENT)
    if (kernels == Kernels::Fastest && processor_runs_avx()) return place_in_order_vex(usable, order, vertex);
#endif
    (void)kernels;
    place_in_order_baseline(usable, order, vertex);
}

#if defined(MORVALDEN_VEX_PLACEMENT)
[[gnu::target("avx")]] void ConstrainedDelaunay::place_in_order_vex(std::span<const Vec2> usable,
                                                                   std::span<const std::uint64_t> order,
                                                                   std::span<std::uint32_t> vertex)
{
    place_each<VexLanes>(usable, order, vertex);
}
#endif

void ConstrainedDelaunay::place_in_order_baseline(std::span<const Vec2> usable, std::span<const std::uint64_t> order,
                                                  std::span<std::uint32_t> vertex)
{
    place_each<SwappedLanes>(usable, order, vertex);
}

template <class Lanes>
[[gnu::always_inline]] inline void ConstrainedDelaunay::place_each(std::span<const Vec2> usable,
                                                                   std::span<const std::uint64_t> order,
                                                                   std::span<std::uint32_t> vertex)
{
    // The walks' steps in this call past which the hints take over: the
    // allowance and so many more per point placed.
    std::uint64_t hints_past = walk_steps_ + kWalkStepsAllowance;
    auto next_vertex = static_cast<std::uint32_t>(points_.size());
    points_.resize(points_.size() + usable.size());
    vertex_slot_.resize(points_.size(), kNone);
    handle_of_.resize(points_.size(), kNone);
    Placing shared = placing();
    for (const std::uint64_t key : order) {
        const auto k = static_cast<std::uint32_t>(key);
        // add_point, with the box already widened over every point.
        if (next_vertex >= kMaxVertices) fail("triangulation: too many vertices");
        const std::uint32_t v = next_vertex;
        points_[v] = usable[k];
        const std::uint32_t got = place<Lanes>(v, shared);
        next_vertex += got == v;
        vertex[k] = got;
        hints_past += kWalkStepsPerPoint;
        if (!shared.hints && walk_steps_ > hints_past) {
            start_walk_hints(next_vertex);
            shared.hints = &*bulk_->hints;
        }
    }
    points_.resize(next_vertex);
    vertex_slot_.resize(next_vertex);
    handle_of_.resize(next_vertex);
}

template <class Lanes>
[[gnu::always_inline]] inline std::uint32_t ConstrainedDelaunay::place(std::uint32_t v, const Placing& placing)
{
    const Vec2 p = points_[v];
    if (triangles_ == 0) {
        if (lone_ == kNone) {
            lone_ = last_ = v;
            return v;
        }
        if (points_[lone_] == p) return lone_;
        start_chain(lone_, v);
        lone_ = kNone;
        last_ = v;
        return v;
    }
    const Location at = locate<Lanes>(p, placing);
    std::size_t candidates = 0;  // edges the step put on the flip stack
    switch (at.where) {
    case Where::AtVertex: last_ = corner_[at.slot]; return corner_[at.slot];
    case Where::Inside: split_triangle(at.slot / 4, v); candidates = 3; break;
    case Where::OnEdge: split_edge(at.slot, v); candidates = 4; break;
    case Where::BeyondChainEnd: extend_chain(at.slot, v); break;
    }
    legalize<Lanes>(v, p, candidates, placing);
    last_ = v;
    if (placing.hints) placing.hints->note(p, v);
    return v;
}

// Two new triangles, the one returned and the next, in room the caller has
// reserved: every insertion step makes two. The count is read once and
// written before the corners, where a second read after them was made again,
// as the compiler could not keep the corners apart from it.
[[gnu::always_inline]] inline std::uint32_t ConstrainedDelaunay::new_triangles(std::array<std::uint32_t, 3> first,
                                                                             std::array<std::uint32_t, 3> second)
{
    const std::uint32_t t = triangles_;
    triangles_ = t + 2;
    std::uint32_t* const corners = corner_.get() + 4 * std::size_t{t};
    corners[0] = first[0];
    corners[1] = first[1];
    corners[2] = first[2];
    corners[4] = second[0];
    corners[5] = second[1];
    corners[6] = second[2];  // the twins are written when linked
    return t;
}

[[gnu::always_inline]] inline void ConstrainedDelaunay::link(std::uint32_t s, std::uint32_t t, bool constrained) noexcept
{
    const std::uint32_t flag = constrained ? kFixedBit : 0;
    twin_[s] = t | flag;
    twin_[t] = s | flag;
}

// The slot of a ghost triangle whose half-edge joins its two real vertices.
std::uint32_t ConstrainedDelaunay::finite_edge(std::uint32_t t) const noexcept
{
    const std::uint32_t s = 4 * t;
    if (corner_[s + 2] == kGhost) return s;
    if (corner_[s] == kGhost) return s + 1;
    return s + 2;
}

// Two vertices and no triangle yet: the two sides of the segment, each closed
// by the ghost vertex.
void ConstrainedDelaunay::start_chain(std::uint32_t a, std::uint32_t b)
{
    reserve_triangles(2);
    const std::uint32_t t1 = new_triangles({a, b, kGhost}, {b, a, kGhost}), t2 = t1 + 1;
    link(4 * t1, 4 * t2, false);
    link(4 * t1 + 1, 4 * t2 + 2, false);
    link(4 * t1 + 2, 4 * t2 + 1, false);
    vertex_slot_[a] = 4 * t1;
    vertex_slot_[b] = 4 * t1 + 1;
    vertex_slot_[kGhost] = 4 * t1 + 2;
}

// All vertices on one line and v on it past the end vertex e; ghost_in runs from
// the ghost vertex to e.
void ConstrainedDelaunay::extend_chain(std::uint32_t ghost_in, std::uint32_t v)
{
    reserve_triangles(2);
    const std::uint32_t ghost_out = twin(ghost_in);
    const std::uint32_t e = corner_[next(ghost_in)];
    const std::uint32_t a = new_triangles({v, e, kGhost}, {e, v, kGhost}), b = a + 1;
    link(4 * a, 4 * b, false);
    link(4 * a + 2, 4 * b + 1, false);
    link(4 * a + 1, ghost_in, false);
    link(4 * b + 2, ghost_out, false);
    vertex_slot_[v] = 4 * a;
}

[[gnu::always_inline]] inline void ConstrainedDelaunay::split_triangle(std::uint32_t t, std::uint32_t v)
{
    reserve_triangles(2);
    const std::uint32_t s = 4 * t;
    const std::uint32_t a = corner_[s], b = corner_[s + 1], c = corner_[s + 2];
    const std::uint32_t out_b = twin(s + 1), out_c = twin(s + 2);
    const bool fixed_b = is_fixed(s + 1), fixed_c = is_fixed(s + 2);
    corner_[s + 2] = v;  // t becomes (a, b, v)
    const std::uint32_t t1 = new_triangles({b, c, v}, {c, a, v}), t2 = t1 + 1;
    link(4 * t1, out_b, fixed_b);
    link(4 * t2, out_c, fixed_c);
    link(s + 1, 4 * t1 + 2, false);
    link(4 * t1 + 1, 4 * t2 + 2, false);
    link(4 * t2 + 1, s + 2, false);
    vertex_slot_[c] = 4 * t1 + 1;
    vertex_slot_[v] = s + 2;
    planar_ = true;  // (a, b, v) has positive area, whether t was real or a ghost
    std::uint32_t* const push = stack_.get();  // the three edges opposite v
    push[0] = s;
    push[1] = 4 * t1;
    push[2] = 4 * t2;
}

// v lies inside the edge of slot s, between its two triangles (either may be a
// ghost); a constraint edge splits into two constraint edges.
void ConstrainedDelaunay::split_edge(std::uint32_t s, std::uint32_t v)
{
    reserve_triangles(2);
    const std::uint32_t u = twin(s);
    const std::uint32_t a = corner_[s], b = corner_[u];
    const std::uint32_t c = corner_[prev(s)], d = corner_[prev(u)];
    const std::uint32_t out_bc = twin(next(s)), out_ad = twin(next(u));
    const bool fixed_bc = is_fixed(next(s)), fixed_ad = is_fixed(next(u));
    const bool fixed_ab = is_fixed(s);
    corner_[next(s)] = v;  // (a, v, c)
    corner_[next(u)] = v;  // (b, v, d)
    const std::uint32_t t1 = new_triangles({v, b, c}, {v, a, d}), t2 = t1 + 1;
    link(s, 4 * t2, fixed_ab);
    link(u, 4 * t1, fixed_ab);
    link(next(s), 4 * t1 + 2, false);
    link(next(u), 4 * t2 + 2, false);
    link(4 * t1 + 1, out_bc, fixed_bc);
    link(4 * t2 + 1, out_ad, fixed_ad);
    vertex_slot_[a] = s;
    vertex_slot_[b] = u;
    vertex_slot_[c] = prev(s);
    vertex_slot_[d] = prev(u);
    vertex_slot_[v] = next(s);
    std::uint32_t* const push = stack_.get();  // the four edges opposite v
    push[0] = prev(s);
    push[1] = 4 * t1 + 1;
    push[2] = prev(u);
    push[3] = 4 * t2 + 1;
}

// must_flip_for where the triangle across s is a ghost. A ghost triangle's
// circle is the open half-plane beyond its hull edge.
[[gnu::always_inline]] inline bool ConstrainedDelaunay::must_flip_at_hull(std::uint32_t s, const Vec2& p) const
{
    const std::uint32_t from = corner_[s], to = corner_[next(s)];
    const std::uint32_t d = corner_[prev(twin(s))];
    if (from == kGhost || to == kGhost) {
        // Both triangles are ghosts; the one holding the new vertex v, (from, to, v)
        // counter-clockwise, has the hull edge to-v (when from is the ghost) or
        // v-from.
        return from == kGhost ? orient2d(points_[to], p, points_[d]) > 0.0
                              : orient2d(p, points_[from], points_[d]) > 0.0;
    }
    return false;  // a hull edge
}

// Whether the edge of slot s, opposite the new vertex at p, must be flipped:
// whether p lies inside the circle of the triangle across it. That triangle's
// corners in storage order run counter-clockwise, and the in-circle sign of p
// against them is the sign of the test of the far corner against the circle
// through s's ends and p (an even permutation of the four points), so neither
// end of s needs looking up. Edges at the hull take the test of their own.
template <class Lanes>
[[gnu::always_inline]] inline bool ConstrainedDelaunay::must_flip_for(std::uint32_t s, const Vec2& p,
                                                                     const SignBound& incircle_bound) const
{
    if (is_fixed(s)) return false;
    // The corners through one pointer, whose offsets the loads take as they
    // are, where indices of 32 bits are each worked out and widened apart.
    const std::uint32_t* const far = corner_.get() + (twin(s) & ~std::uint32_t{3});
    const std::uint32_t e0 = far[0], e1 = far[1], e2 = far[2];
    if (has_ghost(e0, e1, e2)) return must_flip_at_hull(s, p);
    return incircle_sign_in_box<Lanes>(points_[e0], points_[e1], points_[e2], p, incircle_bound) > 0;
}

// Turns the edge of slot a (triangle p0-pr-pl with a running pr to pl) and its
// twin (pl-pr-p1) into the other diagonal p0-p1. The new diagonal is prev(a);
// slot a then runs p1 to pl and twin b runs p0 to pr.
void ConstrainedDelaunay::flip(std::uint32_t a)
{
    const std::uint32_t p0 = corner_[prev(a)];
    vertex_slot_[p0] = prev(a);
    flip_inline(a, p0);
    planar_ = true;
}

// The flip with p0 given, which leaves p0's slot to the caller: its slot
// prev(a) keeps p0, and the flips after an insertion, whose p0 is always
// the new vertex, note only the last of them.
[[gnu::always_inline]] inline void ConstrainedDelaunay::flip_inline(std::uint32_t a, std::uint32_t p0)
{
    // Each corner is read just before its vertex's slot is written, and the
    // two sides that change triangle are linked last: the arrays may alias
    // for the compiler, so this order keeps few values live at once, where
    // reading everything first spilled registers in the flip loop.
    const std::uint32_t b = twin(a);
    const std::uint32_t ar = prev(a), al = next(a), bl = prev(b), br = next(b);
    vertex_slot_[corner_[a]] = br;
    vertex_slot_[corner_[al]] = al;
    const std::uint32_t p1 = corner_[bl];
    vertex_slot_[p1] = bl;
    corner_[a] = p1;
    corner_[b] = p0;
    const std::uint32_t out_ar = twin(ar), out_bl = twin(bl);
    const bool fixed_ar = is_fixed(ar), fixed_bl = is_fixed(bl);
    link(a, out_bl, fixed_bl);
    link(b, out_ar, fixed_ar);
    link(ar, bl, false);
}

// p is the new vertex, the corner opposite every edge on the stack: the
// insertion steps put the edges of its triangles there, and a flip replaces an
// edge opposite it by the two far sides of the pair, each again opposite it.
// The flips leave the planar flag alone: an edge is flipped only when a
// triangle has positive area already, since while all vertices lie on one line
// every test here answers no.
template <class Lanes>
[[gnu::always_inline]] inline void ConstrainedDelaunay::legalize(std::uint32_t v, const Vec2& p, std::size_t top,
                                                                  const Placing& placing)
{
    // The new vertex's slot after the last flip, noted once at the end.
    std::uint32_t v_slot = kNone;
    // An edge that is not flipped leaves the stack.
    std::size_t budget = placing.flip_budget;
    // The stack, its first `top` edges put there by the insertion step: a
    // flip pushes one more edge than it pops, within the room placing() made.
    std::uint32_t* const stack = stack_.get();
    const SignBound& incircle_bound = placing.incircle_bound;
    while (top > 0) {
        const std::uint32_t s = stack[--top];
        if (!must_flip_for<Lanes>(s, p, incircle_bound)) continue;
        if (budget-- == 0) fail("triangulation: edge flips after an insertion do not end");
        const std::uint32_t b = twin(s);
        flip_inline(s, v);
        v_slot = prev(s);
        ++top;  // s, where it was
        stack[top++] = next(b);
    }
    if (v_slot != kNone) vertex_slot_[v] = v_slot;
}

std::uint32_t ConstrainedDelaunay::start_slot() const
{
    if (last_ != kNone && vertex_slot_[last_] != kNone) return vertex_slot_[last_];
    return 0;
}

// Where p lies with respect to triangle t, when that settles it: inside a ghost
// triangle means strictly beyond its hull edge; for a real one, in the closed
// triangle.
std::optional<ConstrainedDelaunay::Location> ConstrainedDelaunay::classify(std::uint32_t t, Vec2 p) const
{
    if (is_ghost_triangle(t)) {
        const std::uint32_t e = finite_edge(t);
        if (orient2d(points_[corner_[e]], points_[corner_[next(e)]], p) > 0.0) return Location{Where::Inside, 4 * t};
        return std::nullopt;
    }
    int zeros = 0;
    std::uint32_t zero_slots[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t s = 4 * t + i;
        const double o = orient2d(points_[corner_[s]], points_[corner_[next(s)]], p);
        if (o < 0.0) return std::nullopt;
        if (o == 0.0) zero_slots[zeros++] = s;
    }
    if (zeros == 0) return Location{Where::Inside, 4 * t};
    if (zeros == 1) return Location{Where::OnEdge, zero_slots[0]};
    // On two edge lines: their shared corner.
    const std::uint32_t s = zero_slots[0], r = zero_slots[1];
    return Location{Where::AtVertex, next(s) == r ? r : s};
}

ConstrainedDelaunay::Location ConstrainedDelaunay::locate_by_scan(Vec2 p) const
{
    for (std::uint32_t t = 0; t < triangle_count(); ++t)
        if (const auto at = classify(t, p)) return *at;
    fail("triangulation: no triangle holds the point");
}

template <class Lanes>
[[gnu::always_inline]] inline ConstrainedDelaunay::Location ConstrainedDelaunay::locate(const Vec2& p, const Placing& placing)
{
    std::uint32_t start = start_slot();
    if (!planar_) return locate_on_line(p, start);
    if (placing.hints) {
        const std::uint32_t v = placing.hints->near(p);
        if (v != WalkHintGrid::kNone && vertex_slot_[v] != kNone) start = vertex_slot_[v];
    }
    // Visibility walk: leave through an edge that has p strictly on its far side.
    // A walk that takes longer than there are triangles falls back to a scan.
    const SignBound& orient_bound = placing.orient_bound;
    const DoublePair p_pair = coordinate_pair(p);
    std::uint32_t t = start / 4;
    std::uint32_t entered = kNone;
    const std::size_t budget = 2 * static_cast<std::size_t>(triangle_count()) + 64;
    std::size_t left = budget;
    Location at{};
    for (;;) {
        if (left == 0) {
            walk_steps_ += budget;
            return locate_by_scan(p);
        }
        --left;
        const std::uint32_t base = 4 * t;
        const std::uint32_t* const corners = corner_.get() + base;
        if (corners[0] == kGhost || corners[1] == kGhost || corners[2] == kGhost) {
            const std::uint32_t e = finite_edge(t);
            const Vec2& from = points_[corner_[e]];
            const Vec2& to = points_[corner_[next(e)]];
            const int o = orient2d_sign_from_differences<Lanes>(p_pair - coordinate_pair(from),
                                                                p_pair - coordinate_pair(to), from, to, p, orient_bound);
            if (o > 0) {
                at = {Where::Inside, base};
                break;
            }
            t = twin(e) / 4;
            // p may lie on the hull edge: then it is not known to be strictly inside.
            entered = o < 0 ? twin(e) : kNone;
            continue;
        }
        // Bit i set: p lies on the line of edge i, which runs from corner i to
        // corner i + 1. A bit set rather than a list, so that the common walk
        // through triangles p is not on keeps nothing in memory.
        std::uint32_t on_line = 0;
        // True when the walk leaves through edge i. The twins are read through
        // one pointer to the triangle's, which keeps the compiler from working
        // out and spilling the address of each of the three at every step.
        const std::uint32_t* const twins = twin_.get() + base;
        const auto leaves = [&](std::uint32_t i, const Vec2& from, DoublePair p_from, const Vec2& to, DoublePair p_to) {
            const int o = orient2d_sign_from_differences<Lanes>(p_from, p_to, from, to, p, orient_bound);
            if (o < 0) {
                entered = twins[i] & ~kFixedBit;
                t = entered / 4;
                return true;
            }
            if (o == 0) on_line |= 1u << i;
            return false;
        };
        // Each corner's difference from p serves both sides at it.
        const Vec2& a = points_[corners[0]];
        const Vec2& b = points_[corners[1]];
        const Vec2& c = points_[corners[2]];
        const DoublePair pa = p_pair - coordinate_pair(a);
        const DoublePair pb = p_pair - coordinate_pair(b);
        const DoublePair pc = p_pair - coordinate_pair(c);
        // p lies strictly on the inner side of the edge the walk came in by, so
        // only the other two are tested (all three in the first triangle, where
        // entered is kNone and its low bits 3), in an order a one-bit generator
        // picks so that no cycle can persist among constraint edges.
        static_assert((kNone & 3) == 3);
        walk_seed_ = walk_seed_ * 1664525u + 1013904223u;
        bool moved;
        switch ((entered & 3) | ((walk_seed_ >> 29) & 4)) {
        case 0: moved = leaves(1, b, pb, c, pc) || leaves(2, c, pc, a, pa); break;
        case 4: moved = leaves(2, c, pc, a, pa) || leaves(1, b, pb, c, pc); break;
        case 1: moved = leaves(2, c, pc, a, pa) || leaves(0, a, pa, b, pb); break;
        case 5: moved = leaves(0, a, pa, b, pb) || leaves(2, c, pc, a, pa); break;
        case 2: moved = leaves(0, a, pa, b, pb) || leaves(1, b, pb, c, pc); break;
        case 6: moved = leaves(1, b, pb, c, pc) || leaves(0, a, pa, b, pb); break;
        case 3:
        case 7: moved = leaves(0, a, pa, b, pb) || leaves(1, b, pb, c, pc) || leaves(2, c, pc, a, pa); break;
        default: __builtin_unreachable();
        }
        if (moved) continue;
        at = on_line_location(base, on_line);
        break;
    }
    walk_steps_ += budget - left;
    return at;
}

// Where a point in the closed triangle whose first slot is base lies, from the
// edges whose lines hold it (bit i for edge i): inside, inside an edge, or at
// the corner two such edges share. The lowest edge is the first of the pair
// unless the pair is edges 0 and 2, which meet at corner 0.
ConstrainedDelaunay::Location ConstrainedDelaunay::on_line_location(std::uint32_t base, std::uint32_t on_line) noexcept
{
    if (on_line == 0) return {Where::Inside, base};
    const auto first = static_cast<std::uint32_t>(std::countr_zero(on_line));
    if ((on_line & (on_line - 1)) == 0) return {Where::OnEdge, base + first};
    return {Where::AtVertex, on_line == 5 ? base : base + first + 1};
}

// All vertices lie on one line: off the line p falls in the ghost triangle on its
// side; on it, walk along the strip comparing one coordinate, which is exact for
// collinear points.
ConstrainedDelaunay::Location ConstrainedDelaunay::locate_on_line(Vec2 p, std::uint32_t slot) const
{
    std::uint32_t e = finite_edge(slot / 4);
    const double o = orient2d(points_[corner_[e]], points_[corner_[next(e)]], p);
    if (o > 0.0) return {Where::Inside, 4 * (e / 4)};
    if (o < 0.0) return {Where::Inside, 4 * (twin(e) / 4)};
    std::size_t budget = static_cast<std::size_t>(triangle_count()) + 8;
    while (budget-- > 0) {
        const Vec2 x = points_[corner_[e]], y = points_[corner_[next(e)]];
        const bool use_x = x.x != y.x;
        const double kx = use_x ? x.x : x.y, ky = use_x ? y.x : y.y, kp = use_x ? p.x : p.y;
        const bool forward = ky > kx;
        const auto ahead = [forward](double a, double b) { return forward ? a > b : a < b; };
        if (kp == kx) return {Where::AtVertex, e};
        if (kp == ky) return {Where::AtVertex, next(e)};
        if (ahead(kp, ky)) {
            const std::uint32_t h = twin(next(e));  // runs from the ghost vertex to y
            const std::uint32_t f = finite_edge(h / 4);
            if (f == twin(e)) return {Where::BeyondChainEnd, h};
            e = f;
        } else if (ahead(kx, kp)) {
            const std::uint32_t h = prev(e);  // runs from the ghost vertex to x
            const std::uint32_t f = finite_edge(twin(h) / 4);
            if (f == twin(e)) return {Where::BeyondChainEnd, h};
            e = f;
        } else {
            return {Where::OnEdge, e};
        }
    }
    fail("triangulation: walk along the line does not end");
}

}  // namespace morvalden
