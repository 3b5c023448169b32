#pragma once
// Edge flips that take sliver triangles out of a filled face: a triangle that
// is nearly flat is flipped with its neighbour across its longest edge, so the
// long edge becomes the short diagonal of their quadrilateral.

#include <cstdint>
#include <span>
#include <vector>

#include "uv_meshing/delaunay/region_triangulation.h"
#include "core/flat_index_map.h"
#include "core/vec.h"

namespace morvalden {

// An unordered pair of point indices below 2^32 (the fill refuses more
// points), packed as (smaller << 32) | larger.
inline std::uint64_t index_edge_key(std::uint64_t a, std::uint64_t b) noexcept
{
    return a < b ? (a << 32) | b : (b << 32) | a;
}

// The edges of the boundary loops (last to first included): never flipped.
class IndexEdgeSet {
public:
    static IndexEdgeSet of_loops(std::span<const IndexLoop> loops);
    // The same set, filed at its first question: most fills ask none, as
    // only a sliver's edge is looked up. The loops must outlive the set, and
    // the set is for one thread.
    static IndexEdgeSet of_loops_when_asked(std::span<const IndexLoop> loops)
    {
        IndexEdgeSet set;
        set.unfiled_ = loops;
        set.filed_ = false;
        return set;
    }
    bool contains(std::uint64_t a, std::uint64_t b) const
    {
        if (!filed_) file_loops();
        return map_.find(index_edge_key(a, b)) != FlatIndexMap<std::uint64_t, WordHash>::kAbsent;
    }

private:
    void file_loops() const;

    std::span<const IndexLoop> unfiled_;
    mutable bool filed_ = true;
    mutable FlatIndexMap<std::uint64_t, WordHash> map_;
};

enum class SliverTest {
    // All three corners on the boundary and lower than 1e-5 over the longest
    // edge in the normalised plane (lengths there).
    boundary_flat_in_plane,
    // Nearly straight in 3-D without a nearly vanishing edge (lengths in 3-D);
    // flips only where the quadrilateral is strictly convex in the plane.
    flat_in_space,
};

struct SliverInput {
    std::span<const Vec2> plane;       // normalised positions, one per point
    std::span<const Vec3> xyz;         // 3-D points, one per point for flat_in_space
    std::span<const std::uint8_t> is_boundary;  // one per point, for boundary_flat_in_plane
    const IndexEdgeSet* boundary_edges = nullptr;
};

// The flat-in-space test of triangle a, b, c: a doubled area below 1e-9 of
// the longest edge squared, with its shortest edge above 1e-9 of the longest
// (a nearly vanishing edge is no sliver). False when all edges vanish.
bool is_flat_in_space_sliver(std::span<const Vec3> xyz, std::uint64_t a, std::uint64_t b, std::uint64_t c);

inline constexpr int kMaxSliverSweeps = 16;

// At most 16 sweeps, each flipping a triangle at most once; stops early after
// a sweep that flips nothing. Orientation of every triangle is kept. Returns
// the number of sweeps run.
int flip_sliver_triangles(std::vector<IndexTriangle>& triangles, SliverTest test, const SliverInput& input);

// The fill's flips: in the plane, then in space when `in_space`, leaving the
// list those two calls of flip_sliver_triangles would. One scan looks for the
// first sliver of each kind; the list is scanned again only after flips in
// the plane have changed it.
void flip_fill_slivers(std::vector<IndexTriangle>& triangles, const SliverInput& input, bool in_space);

// flip_fill_slivers in space over `corners`, which, while it finds no sliver,
// also winds each triangle it has tested with `normals` (one per point), as
// orient_triangles_by_normals (uv_meshing/delaunay/normal_winding.h) would,
// into `wound` (room for three corners a triangle). Returns whether the list
// had no sliver, and so is wound whole; after a sliver `flipped` holds the
// list as flip_fill_slivers leaves it, to wind.
bool flip_fill_slivers_and_wind(std::span<const IndexTriangle32> corners, const SliverInput& input,
                                std::span<const Vec3> normals, std::uint32_t* wound,
                                std::vector<IndexTriangle>& flipped);

}  // namespace morvalden
