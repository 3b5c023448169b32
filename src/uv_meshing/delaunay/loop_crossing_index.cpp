#include "uv_meshing/delaunay/loop_crossing_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace morvalden {
namespace {

// Calls add(node) for the canonical nodes of the leaf range [a, b) of a
// bottom-up segment tree with `width` leaves.
template <class F>
void for_each_cover_node(std::size_t width, std::size_t a, std::size_t b, F&& add)
{
    for (std::size_t l = a + width, r = b + width; l < r; l >>= 1, r >>= 1) {
        if (l & 1) add(l++);
        if (r & 1) add(--r);
    }
}

}  // namespace

LoopCrossingIndex::LoopCrossingIndex(std::span<const Vec2> polygon)
{
    const std::size_t n = polygon.size();
    heights_.reserve(n);
    for (const Vec2& p : polygon)
        if (!std::isnan(p.y)) heights_.push_back(p.y);
    std::sort(heights_.begin(), heights_.end());
    heights_.erase(std::unique(heights_.begin(), heights_.end()), heights_.end());
    const std::size_t leaves = leaf_count();
    tree_width_ = leaves == 0 ? 0 : std::bit_ceil(leaves);

    // An edge spans the rows with min <= y < max; NaN ends never give a
    // crossing that counts, flat edges none at all.
    std::vector<std::size_t> first, last;
    first.reserve(n);
    last.reserve(n);
    edges_.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const Vec2 cur = polygon[j];
        const Vec2 prev = polygon[j == 0 ? n - 1 : j - 1];
        if (std::isnan(cur.y) || std::isnan(prev.y) || cur.y == prev.y) continue;
        const double lo = std::min(cur.y, prev.y), hi = std::max(cur.y, prev.y);
        first.push_back(static_cast<std::size_t>(std::lower_bound(heights_.begin(), heights_.end(), lo) - heights_.begin()));
        last.push_back(static_cast<std::size_t>(std::lower_bound(heights_.begin(), heights_.end(), hi) - heights_.begin()));
        edges_.push_back({cur, prev});
    }

    node_start_.assign(2 * tree_width_ + 1, 0);
    for (std::size_t e = 0; e < edges_.size(); ++e)
        for_each_cover_node(tree_width_, first[e], last[e], [&](std::size_t node) { ++node_start_[node + 1]; });
    std::partial_sum(node_start_.begin(), node_start_.end(), node_start_.begin());
    entry_edge_.resize(node_start_.back());
    std::vector<std::size_t> fill(node_start_.begin(), node_start_.end() - 1);
    for (std::size_t e = 0; e < edges_.size(); ++e)
        for_each_cover_node(tree_width_, first[e], last[e], [&](std::size_t node) { entry_edge_[fill[node]++] = e; });
}

std::size_t LoopCrossingIndex::leaf_of(double y) const noexcept
{
    // The last height not above y; a NaN y finds none below the end.
    const auto above = std::upper_bound(heights_.begin(), heights_.end(), y);
    if (above == heights_.begin()) return leaf_count();
    return static_cast<std::size_t>(above - heights_.begin()) - 1;
}

}  // namespace morvalden
