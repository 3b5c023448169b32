#pragma once
// point_in_face (uv_meshing/delaunay/region_triangulation.h) for many points
// against one set of loops. The loop edges are filed in horizontal slabs by
// the range of their ends' y; a point tests only the edges of its slab, each
// by the same arithmetic as point_in_polygon, so the answers are those of
// point_in_face bit for bit while a point costs the edges near its row
// instead of every edge of every loop.

#include <cstdint>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

class FaceCrossingIndex {
public:
    // `outer` is the outer loop, `holes` the others; the spans must outlive the
    // index.
    FaceCrossingIndex(std::span<const Vec2> outer, std::span<const std::vector<Vec2>> holes);

    // point_in_face(outer, holes, x, y).
    bool contains(double x, double y) const { return contains_in(x, y, slab_at(y)); }

    // The edges contains(x, y) may test: those filed in y's slab and those
    // with a non-finite end.
    std::uint64_t work_at(double y) const noexcept { return work_in(slab_at(y)); }

    // The slab a row falls in, for callers that ask both the work and the
    // answer at one point: contains_in(x, y, slab_at(y)) is contains(x, y).
    std::uint64_t slab_at(double y) const noexcept;
    std::uint64_t work_in(std::uint64_t slab) const noexcept;
    bool contains_in(double x, double y, std::uint64_t slab) const;

    // Entries filed over all slabs (an edge counts once per slab it spans):
    // kept within a fixed multiple of the edge count.
    std::uint64_t filed_entries() const noexcept { return entries_.size(); }

private:
    struct Edge {
        Vec2 cur;
        Vec2 prev;
        // A row crossing lies within these, so a point left of lo counts the
        // edge and one right of hi does not, without the division; infinite
        // where that is not known (ends too large, too small or not finite).
        double lo;
        double hi;
        std::uint32_t loop;  // 0 the outer loop, k the hole k - 1
    };

    template <bool kMerge>
    bool walk(double x, double y, std::uint64_t slab) const;

    std::vector<Edge> edges_;
    std::vector<std::uint32_t> always_;   // edges whose ends' y are not both finite
    std::vector<std::uint64_t> start_;    // per slab, into entries_; one more at the end
    std::vector<std::uint32_t> entries_;  // edge indices, ascending within a slab
    std::uint64_t loops_ = 0;
    std::uint64_t slabs_ = 1;
    double y0_ = 0.0;
    double per_unit_ = 0.0;  // slabs per unit of y
};

}  // namespace morvalden
