#pragma once
// The edges of a loop that point_in_polygon (parameter_space/near_planarity.h)
// tests against a row y = v, found without a pass over every edge: the edges
// are filed in a segment tree over the distinct heights of their ends, so a
// row meets, in O(log n) plus their number, exactly the edges whose height
// span holds it.

#include <cstddef>
#include <span>
#include <vector>

#include "core/vec.h"
#include "parameter_space/row_crossing.h"

namespace morvalden {

class LoopCrossingIndex {
public:
    // An edge as point_in_polygon walks it: `cur` is a loop point, `prev` the
    // one before it.
    struct Edge {
        Vec2 cur;
        Vec2 prev;
    };

    explicit LoopCrossingIndex(std::span<const Vec2> polygon);

    // Calls f(edge) for every edge with (cur.y > y) != (prev.y > y) whose ends
    // have no NaN height (the others never give a crossing that counts), in
    // no particular order.
    template <class F>
    void for_each_spanning(double y, F&& f) const
    {
        const std::size_t leaf = leaf_of(y);
        if (leaf >= leaf_count()) return;
        for (std::size_t node = leaf + tree_width_; node >= 1; node >>= 1) {
            for (std::size_t k = node_start_[node]; k < node_start_[node + 1]; ++k) f(edges_[entry_edge_[k]]);
        }
    }

    // point_in_polygon's crossing of the row at height y with a spanning edge.
    static double crossing(const Edge& e, double y) noexcept
    {
        return row_crossing(e.cur, e.prev, y);
    }

private:
    std::size_t leaf_count() const noexcept { return heights_.size() < 2 ? 0 : heights_.size() - 1; }
    // The slab [heights_[i], heights_[i + 1]) holding y; leaf_count() or more when none does.
    std::size_t leaf_of(double y) const noexcept;

    std::vector<double> heights_;            // distinct end heights, ascending, no NaN
    std::vector<Edge> edges_;                // the edges that can cross some row
    std::size_t tree_width_ = 0;             // leaves of the tree, a power of two
    std::vector<std::size_t> node_start_;    // per tree node, into entry_edge_; one more at the end
    std::vector<std::size_t> entry_edge_;    // indices into edges_
};

}  // namespace morvalden
