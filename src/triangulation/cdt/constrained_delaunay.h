#pragma once
// Constrained Delaunay triangulation of points in the plane, with exact
// orientation and in-circle tests (triangulation/cdt/exact_predicates.h), so that no
// input, however nearly degenerate, makes insertion or flipping fail.
//
// Storage is three flat arrays over triangle corners (vertex, opposite corner
// across the edge, constraint flag); the unbounded outer face is covered by
// "ghost" triangles that join each hull edge to one virtual vertex, so every
// edge has a triangle on both sides and the hull needs no special case. While
// all vertices lie on one line the structure is a closed strip of ghost
// triangles and there are no inner faces.
//
// Typical use: insert the points, add the boundary edges as constraints, read
// the faces back (inner_faces) and tell inside from outside by the constraint
// flags.
//
// Callers may rely on: the same calls in the same order give the same
// triangulation and the same listing; vertex handles are 0, 1, 2, ... in the
// order vertices were first added; every loop is bounded (no input can hang a
// call); a call that throws InternalError has met a broken invariant (a bug),
// never an input it should refuse. No global state: separate objects may be
// used on separate threads. After std::bad_alloc the object may only be
// destroyed.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "triangulation/cdt/walk_hint_grid.h"
#include "core/error.h"
#include "core/vec.h"

namespace morvalden {

struct SignBound;  // triangulation/cdt/exact_predicates.h

// A vertex of the triangulation: 0, 1, 2, ... in order of addition.
using CdtVertex = std::uint32_t;

// The neighbour index that stands for the unbounded outer face.
inline constexpr std::uint32_t kCdtOuterFace = std::numeric_limits<std::uint32_t>::max();

// One edge leaving a vertex.
struct CdtEdge {
    CdtVertex target = 0;
    bool constrained = false;

    friend bool operator==(const CdtEdge&, const CdtEdge&) = default;
};

// One bounded triangle. Edge i runs from vertices[i] to vertices[(i + 1) % 3];
// neighbours[i] is the index (into the same listing) of the face across it, or
// kCdtOuterFace, and constrained[i] its constraint flag.
struct CdtFace {
    std::array<CdtVertex, 3> vertices{};  // counter-clockwise
    std::array<std::uint32_t, 3> neighbours{};
    std::array<bool, 3> constrained{};

    friend bool operator==(const CdtFace&, const CdtFace&) = default;
};

class ConstrainedDelaunay {
public:
    // Empty: no vertex, only the outer face.
    ConstrainedDelaunay();
    // Empty, its vertex tables made with room for that many vertices at
    // once: the plain one's first tables hold the outer face alone and are
    // made again when insert_vertices reserves room for the points.
    explicit ConstrainedDelaunay(std::size_t expected_vertices);

    // True for the coordinates a vertex may have: finite, magnitude at most 2^201,
    // and either 0 or of magnitude at least 2^-142. In that range the exact
    // predicates neither overflow nor underflow.
    static bool accepts_coordinate(double c) noexcept
    {
        const double m = std::fabs(c);
        return m <= 0x1p201 && (m == 0.0 || m >= 0x1p-142);  // NaN fails the first test
    }

    // Adds a vertex at p and restores the Delaunay property by flips. Returns the
    // new vertex's handle (the next free number), or the handle of the vertex
    // already at exactly p (-0 and +0 are equal) without changing anything.
    // Returns nothing, and changes nothing, when a coordinate is refused
    // (accepts_coordinate). A point on a constraint edge splits it in two
    // constraint edges. Point location walks from the last vertex added, so
    // successive nearby points are cheap.
    std::optional<CdtVertex> insert_vertex(Vec2 p);

    // The same handles as insert_vertex on each point in input order (result[i]
    // belongs to points[i]; nothing for a refused point), but the points go in
    // in a spatial order (random rounds, each along a Hilbert curve), which keeps
    // insertion near linear for points in any order. Walks start from the last
    // vertex placed until they grow long on average (points along a band too
    // thin for the order to follow), and from then on from a grid of the
    // vertices placed. The result is a Delaunay triangulation of the same
    // vertices; among cocircular points its diagonals may differ from those of
    // one-by-one insertion.
    //
    // The code that places the points is the fastest the processor runs, or
    // with Kernels::Baseline the x86-64 baseline's; both give the same
    // triangulation, bit for bit (the choice is for tests and benchmarks).
    enum class Kernels : std::uint8_t { Fastest, Baseline };
    std::vector<std::optional<CdtVertex>> insert_vertices(std::span<const Vec2> points,
                                                          Kernels kernels = Kernels::Fastest);

    // Makes the segment a-b a constraint: covered by constraint edges, split at
    // every vertex lying exactly on it, with the constrained Delaunay property
    // restored around it. Returns false and changes nothing at all when the
    // segment would cross a constraint edge (touching one at a vertex or running
    // along one is no crossing), or when a == b. Throws InternalError for a handle
    // that is not a vertex.
    bool try_insert_constraint(CdtVertex a, CdtVertex b);

    // The same insertion, but true only when a-b itself is then one constraint
    // edge: false as well when vertices lying on the segment split it (the
    // pieces are still inserted). Equal to try_insert_constraint followed by
    // is_constraint_edge, without the second look-up.
    bool try_insert_constraint_edge(CdtVertex a, CdtVertex b);

    // The edges leaving v in counter-clockwise order; for a vertex on the hull the
    // list runs across the inside from one hull edge to the other. Empty for a lone
    // vertex. Throws InternalError for a handle that is not a vertex.
    std::vector<CdtEdge> edges_around_vertex(CdtVertex v) const;

    // Whether a and b are joined by a constraint edge: the same as finding b
    // among edges_around_vertex(a) with its flag set, without the list. Throws
    // InternalError for a handle that is not a vertex.
    bool is_constraint_edge(CdtVertex a, CdtVertex b) const;

    // Every bounded triangle, in storage order (deterministic).
    std::vector<CdtFace> inner_faces() const;

    // The corners of the bounded triangles that lie inside the constraint edges
    // by crossing parity, in the order of inner_faces: a triangle with a
    // constraint edge on the hull is inside, one with another hull edge outside
    // (its first hull edge decides), and crossing a constraint edge switches
    // sides, spreading from the hull triangles in listing order, last reached
    // first. Where the constraints do not close up that spread decides which
    // side a triangle gets. The same triangles as that flood over inner_faces,
    // without building the listing.
    std::vector<std::array<CdtVertex, 3>> faces_inside_constraints() const;

    // The same triangles in the same order, each corner's handle h given as
    // value[h], leaving out those with a corner whose value is `absent`.
    // Throws InternalError when there are fewer values than vertices.
    std::vector<std::array<std::uint64_t, 3>> faces_inside_constraints(std::span<const std::uint64_t> value,
                                                                       std::uint64_t absent) const;

    std::size_t vertex_count() const noexcept { return vertex_of_.size(); }

    // The triangles point location has visited so far, in all: a measure of the
    // work insertion has done, for tests and benchmarks.
    std::uint64_t walk_length() const noexcept { return walk_steps_; }

    // The position of v. Throws InternalError for a handle that is not a vertex.
    Vec2 vertex_position(CdtVertex v) const;

private:
    // Internal vertex numbers follow the order of placement (so that bulk
    // insertion in spatial order keeps neighbours near in memory) and map to and
    // from handles; 0 is the virtual vertex of the ghost triangles. Corner c of
    // triangle t is slot 4t + c, the fourth slot of each triangle left unused so
    // that moving between slots and triangles takes masks and shifts; the
    // half-edge of slot s runs from its corner to the next corner of the same
    // triangle.
    static constexpr std::uint32_t kGhost = 0;
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    // Keeps every slot index below the constraint bit of the twin entries: fewer
    // than two triangles per vertex, four slots per triangle.
    static constexpr std::size_t kMaxVertices = std::size_t{1} << 28;

    enum class Where : std::uint8_t { Inside, OnEdge, AtVertex, BeyondChainEnd };
    struct Location {
        Where where;
        std::uint32_t slot;  // a slot of the triangle, the edge, or the vertex's corner
    };

    // The top bit of a twin entry is the edge's constraint flag.
    static constexpr std::uint32_t kFixedBit = std::uint32_t{1} << 31;

    static std::uint32_t next(std::uint32_t s) noexcept { return (s & 3) == 2 ? s - 2 : s + 1; }
    static std::uint32_t prev(std::uint32_t s) noexcept { return (s & 3) == 0 ? s + 2 : s - 1; }
    // Whether a triangle with these corners is a ghost. kGhost is 0, the one
    // vertex whose number less one sets the top bit (vertex numbers stay below
    // kMaxVertices), so one test takes all three corners.
    static bool has_ghost(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept
    {
        static_assert(kGhost == 0 && kMaxVertices <= std::size_t{1} << 31);
        return (((a - 1) | (b - 1) | (c - 1)) >> 31) != 0;
    }
    bool is_ghost_triangle(std::uint32_t t) const noexcept
    {
        return has_ghost(corner_[4 * t], corner_[4 * t + 1], corner_[4 * t + 2]);
    }
    std::uint32_t twin(std::uint32_t s) const noexcept { return twin_[s] & ~kFixedBit; }
    bool is_fixed(std::uint32_t s) const noexcept { return (twin_[s] & kFixedBit) != 0; }
    std::uint32_t triangle_count() const noexcept { return triangles_; }
    std::uint32_t internal_vertex(CdtVertex v) const
    {
        if (v >= vertex_of_.size()) check_index(v, vertex_of_.size(), "triangulation vertex");
        return vertex_of_[v];
    }

    // Vertex insertion (cdt_vertex_insertion.cpp).
    std::uint32_t add_point(Vec2 p);
    struct Placing;
    Placing placing();
    // The members taking Lanes join a pair's lanes as that type does
    // (triangulation/cdt/exact_predicates.h), as the code built for the
    // processor may.
    template <class Lanes>
    std::uint32_t place(std::uint32_t v, const Placing& placing);
    void place_in_order(std::span<const Vec2> usable, std::span<const std::uint64_t> order,
                        std::span<std::uint32_t> vertex, Kernels kernels);
    void place_in_order_vex(std::span<const Vec2> usable, std::span<const std::uint64_t> order,
                            std::span<std::uint32_t> vertex);
    void place_in_order_baseline(std::span<const Vec2> usable, std::span<const std::uint64_t> order,
                                 std::span<std::uint32_t> vertex);
    template <class Lanes>
    void place_each(std::span<const Vec2> usable, std::span<const std::uint64_t> order,
                    std::span<std::uint32_t> vertex);
    template <class Lanes>
    Location locate(const Vec2& p, const Placing& placing);
    static Location on_line_location(std::uint32_t base, std::uint32_t on_line) noexcept;
    Location locate_on_line(Vec2 p, std::uint32_t slot) const;
    Location locate_by_scan(Vec2 p) const;
    std::uint32_t start_slot() const;
    std::uint32_t new_triangles(std::array<std::uint32_t, 3> first, std::array<std::uint32_t, 3> second);
    void link(std::uint32_t s, std::uint32_t t, bool constrained) noexcept;
    void split_triangle(std::uint32_t t, std::uint32_t v);
    void split_edge(std::uint32_t s, std::uint32_t v);
    void extend_chain(std::uint32_t ghost_in, std::uint32_t v);
    void start_chain(std::uint32_t a, std::uint32_t b);
    template <class Lanes>
    void legalize(std::uint32_t v, const Vec2& p, std::size_t top, const Placing& placing);
    template <class Lanes>
    bool must_flip_for(std::uint32_t s, const Vec2& p, const SignBound& incircle_bound) const;
    bool must_flip_at_hull(std::uint32_t s, const Vec2& p) const;
    void flip(std::uint32_t s);
    void flip_inline(std::uint32_t s, std::uint32_t apex);  // flip, inline in the flip loop after an insertion
    void reserve_triangles(std::size_t more)
    {
        if (4 * (std::size_t{triangles_} + more) > slot_capacity_) grow_triangles(more);
    }
    void grow_triangles(std::size_t more);
    std::uint32_t finite_edge(std::uint32_t t) const noexcept;
    std::optional<Location> classify(std::uint32_t t, Vec2 p) const;

    // Constraints (cdt_constraint_insertion.cpp).
    enum class Constraint : std::uint8_t { Refused, Edge, Split };
    Constraint insert_constraint(CdtVertex a, CdtVertex b);
    [[gnu::noinline]] Constraint insert_crossing_constraint(std::uint32_t a, std::uint32_t b);
    std::uint32_t find_edge(std::uint32_t from, std::uint32_t to) const;
    std::uint32_t outgoing_slot(std::uint32_t v) const;
    struct SegmentTrace {
        std::vector<std::uint32_t> crossed;  // vertex pairs of the crossed edges
        std::vector<std::uint32_t> sides;    // vertex pairs of the crossed triangles' other sides
    };
    bool trace_segment(std::uint32_t a, std::uint32_t b, SegmentTrace* trace, std::uint32_t& stop) const;
    void force_segment(std::uint32_t a, std::uint32_t b, const SegmentTrace& trace);
    void set_constrained(std::uint32_t s) noexcept;

    // Region queries (cdt_queries.cpp).
    static constexpr std::uint8_t kInside = 1;  // a triangle's mark inside the constraints
    std::size_t mark_inside_constraints(std::vector<std::uint8_t>& side) const;

    std::vector<Vec2> points_;                // by internal vertex; [0] unused
    // A box holding every point added, and the error bounds of the in-circle
    // and orientation tests for points in it (incircle_box_bound,
    // orient_box_bound): most tests are settled by them without working out
    // a bound of their own.
    Vec2 box_lo_{INFINITY, INFINITY}, box_hi_{-INFINITY, -INFINITY};
    double incircle_bound_ = 0.0;
    double orient_bound_ = 0.0;
    void widen_box(Vec2 lo, Vec2 hi) noexcept;
    std::vector<std::uint32_t> vertex_slot_;  // a slot whose corner is the vertex, or kNone
    std::vector<std::uint32_t> handle_of_;    // by internal vertex; kNone for the ghost
    std::vector<std::uint32_t> vertex_of_;    // internal vertex of each handle
    // Slots of the triangles in use, at the front; the rest of the room is not
    // written until a triangle takes it, and the fourth slot of a triangle never.
    std::unique_ptr<std::uint32_t[]> corner_;  // vertex of each slot
    std::unique_ptr<std::uint32_t[]> twin_;    // the slot of the same edge, run backwards, and its flag
    std::size_t slot_capacity_ = 0;            // room in corner_ and twin_
    std::uint32_t triangles_ = 0;           // triangles in use, at the front of corner_ and twin_
    // Scratch of legalize: edges still to check. Its room is grown by
    // placing() and never shrunk, at least kFlipStackStart more than the
    // flip budget, so that an insertion step puts its edges (four at most)
    // at the front and the flips push theirs without a test.
    static constexpr std::size_t kFlipStackStart = 16;
    std::unique_ptr<std::uint32_t[]> stack_;  // left unwritten until used
    std::size_t stack_room_ = 0;
    std::uint32_t last_ = kNone;            // last vertex placed
    std::uint32_t lone_ = kNone;            // the only vertex while there are no triangles
    bool planar_ = false;                   // some triangle has positive area
    std::uint32_t walk_seed_ = 0x9E3779B9u; // drives the walk's choice among edges
    std::uint64_t walk_steps_ = 0;          // triangles the walks have visited, in all

    // During insert_vertices: the points and, once the walks have grown
    // long, starts for them near each point (cdt_bulk_insertion.cpp).
    struct BulkWalk {
        std::span<const Vec2> points;  // the call's points
        std::optional<WalkHintGrid> hints;
    };
    std::optional<BulkWalk> bulk_;
    void start_bulk_walk(std::span<const Vec2> points);
    void start_walk_hints(std::uint32_t vertices);
};

}  // namespace morvalden
