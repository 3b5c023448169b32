#pragma once
// M. Garland, P. S. Heckbert, "Surface simplification using quadric error metrics", 1997.
//
// Simplification of an indexed triangle mesh by edge collapses in the order of
// a quadric error metric. No vertex is ever moved or made: a collapse merges
// one end of an edge into the other, which stays where it was, so the result
// is a new index list into the input's unchanged vertices, with an error in the
// mesh's length unit.
//
// What callers may rely on:
//  - Triangles naming a vertex past the end, naming one vertex twice or of
//    zero area are left out; the rest keep their input order until a
//    collapse changes them.
//  - A locked vertex is never removed; an edge with both ends locked never
//    collapses. A collapse that would turn a triangle over is never made.
//  - One simplifier advanced through several non-increasing targets gives the
//    same triangles as one call with the last target, and its error covers
//    every collapse since it was built, so errors never fall.
//  - The result depends on no hashing order: equal input gives equal output.
//  - Positions that are infinite or NaN are not guarded against beyond that
//    their candidates cost 0 and NaN orientation tests pass; the document's
//    meshes and the host's arrays are checked for them before they get here.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/pod_array.h"
#include "core/mesh/triangle_mesh.h"
#include "lod/collapse_queue.h"
#include "lod/quadric.h"
#include "lod/vertex_records.h"

namespace morvalden {

// For every vertex the numbers of the triangles that use it, in one pool,
// each list found through its place in the vertex's record. A list may still
// hold triangles that died since. A list that outgrows its room moves to the
// end of the pool with twice the room, so millions of vertices cost no
// allocation each.
class VertexTriangleLists {
public:
    // Lists holding, in order, the triangles of `triangles` (three vertex
    // numbers each, all below corners.size()), where `corners` holds how many
    // corners each vertex is. Their places, one per vertex, go to `places`,
    // for the caller to copy into the records.
    void build(std::span<const std::uint32_t> corners, std::span<const std::uint32_t> triangles,
               RandomAccessPodArray<ListPlace>& places);

    std::span<std::uint32_t> of(const ListPlace& p) noexcept { return {pool_.data() + p.start, p.size}; }
    std::span<const std::uint32_t> of(const ListPlace& p) const noexcept { return {pool_.data() + p.start, p.size}; }
    void prefetch_entries(const ListPlace& p) const noexcept
    {
        __builtin_prefetch(pool_.data() + p.start);
        __builtin_prefetch(pool_.data() + p.start + p.size);
    }
    void append(ListPlace& p, std::span<const std::uint32_t> triangles);

private:
    RandomAccessPodArray<std::uint32_t> pool_;
};

// Which vertices are still their own: a collapse takes its removed end out
// for good. Every vertex of a live triangle is one, so the result needs no
// search; this answers callers that ask about a vertex. Inside a collapse the
// kept vertex's neighbours (all roots) are marked 2 for a moment, to take
// each once; no mark outlives the collapse.
struct VertexRoots {
    std::vector<std::uint8_t> removed;  // per vertex: 1 once removed

    bool is_root(std::size_t v) const noexcept { return removed[v] == 0; }
};

// The whole state of one simplification.
struct Simplifier {
    std::span<const Vec3> positions;            // the input's, never changed
    RandomAccessPodArray<std::uint32_t> triangles;       // valid triangles, three vertex numbers each
    std::vector<std::uint8_t> alive;            // per triangle
    // Per vertex, what a proposal reads (lod/vertex_records.h); the versions
    // apart: every candidate taken from the queue is checked against the
    // versions of its ends, and a compact array of them mostly stays in cache
    // where the records would miss.
    VertexRecords vertices;
    RandomAccessPodArray<std::uint32_t> versions;  // raised by one in every collapse the vertex takes part in
    VertexRoots parent;
    VertexTriangleLists triangle_lists;         // per vertex, placed in its record
    CollapseQueue heap;                         // cheapest first
    std::size_t live_count = 0;
    // Stale candidates are dropped when their bucket is taken; the whole
    // queue is swept only when it has grown to this size, twice what it held
    // after the first proposals or the last sweep, whichever is more: a sweep
    // only bounds memory, and most of the queue is never taken.
    std::size_t sweep_at = 0;
    double largest_normalised_cost = 0.0;
};

// Takes the valid triangles of `mesh` (positions and indices only) and proposes
// the first collapses. The simplifier reads the mesh's positions while it
// lives: the mesh must outlive it and keep its positions unchanged. `locks` holds a byte per vertex, non-zero for a locked
// vertex; vertices past its end are unlocked and bytes past the vertex count
// are ignored. Throws InternalError when the mesh has more than 0xFFFFFFFF
// vertices.
Simplifier build_simplifier(const TriangleMesh& mesh, std::span<const std::uint8_t> locks);
Simplifier build_simplifier(TriangleMesh&& mesh, std::span<const std::uint8_t> locks) = delete;

// Collapses until at most `target` triangles live or no candidate is left.
void simplify_to(Simplifier& s, std::size_t target);

// The live triangles in their numbering order, three input vertex numbers each.
std::vector<std::uint32_t> extract_indices(Simplifier& s);

// The square root of the largest normalised cost of the collapses made so far:
// the root of the area-weighted mean squared distance from a kept vertex to
// the planes merged into it. 0 before any collapse.
double simplifier_error(const Simplifier& s) noexcept;

struct SimplifiedMesh {
    std::vector<std::uint32_t> indices;
    double error = 0.0;

    friend bool operator==(const SimplifiedMesh&, const SimplifiedMesh&) = default;
};

// build_simplifier, simplify_to(target), then the indices and the error.
SimplifiedMesh simplify_mesh(const TriangleMesh& mesh, std::size_t target, std::span<const std::uint8_t> locks);

}  // namespace morvalden
