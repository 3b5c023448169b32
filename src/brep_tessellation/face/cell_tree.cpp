/*
 * Groups the grid's occupied cells by eights per axis, level upon level, so that a segment's
 * nearby cells are found from the top down. The constructor builds the levels from the grid
 * upward, each parent holding its children as one run of indices in the level below. The query
 * starts at every root, drops a wide cell with everything under it once the segment misses its
 * widened box, and collects the level 0 cells it reaches. Nothing changes after construction, so
 * queries share no mutable state.
 */
#include "brep_tessellation/face/cell_tree.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace morvalden {
namespace {

// The shift rounds towards minus infinity, so cells 0 to 7 go to parent 0 and -8 to -1 to parent
// -1. Division would round towards zero and put -7 to 7 together.
CellKey parent_of(const CellKey& k) noexcept { return {k.x >> 3, k.y >> 3, k.z >> 3}; }

bool by_key(const CellKey& a, const CellKey& b) noexcept
{
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
}

// Whether the segment from a to b meets the box lo .. hi (clipping its
// parameter range axis by axis).
bool segment_meets_box(const double a[3], const double b[3], const double lo[3], const double hi[3]) noexcept
{
    double t0 = 0.0;
    double t1 = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double d = b[axis] - a[axis];
        // A segment that does not move on this axis would divide by zero below, so its fixed
        // coordinate is tested against the closed range instead.
        if (d == 0.0) {
            if (a[axis] < lo[axis] || a[axis] > hi[axis]) return false;
            continue;
        }
        const double ta = (lo[axis] - a[axis]) / d;
        const double tb = (hi[axis] - a[axis]) / d;
        t0 = std::max(t0, std::min(ta, tb));
        t1 = std::min(t1, std::max(ta, tb));
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace

CellTree::CellTree(const BoundaryPointGrid& grid)
{
    std::vector<Node> level;
    level.reserve(grid.cell_count());
    for (std::size_t i = 0; i < grid.cell_count(); ++i) level.push_back({grid.cell_at(i)});
    size_ = level.size();
    levels_.push_back(std::move(level));
    while (levels_.back().size() > 8 && levels_.size() < kMostLevels) {
        std::vector<Node>& below = levels_.back();
        // Sorting by parent makes siblings adjacent, which first and count rely on. It must come
        // before the parents are built, as they store positions in this order; the nodes' own
        // child ranges move with them and stay valid.
        std::sort(below.begin(), below.end(), [](const Node& x, const Node& y) {
            const CellKey px = parent_of(x.key);
            const CellKey py = parent_of(y.key);
            return px == py ? by_key(x.key, y.key) : by_key(px, py);
        });
        std::vector<Node> above;
        for (std::size_t i = 0; i < below.size(); ++i) {
            const CellKey parent = parent_of(below[i].key);
            // The grid numbers its cells in 32 bits.
            if (above.empty() || !(above.back().key == parent)) above.push_back({parent, static_cast<std::uint32_t>(i), 0});
            ++above.back().count;
        }
        size_ += above.size();
        levels_.push_back(std::move(above));
    }
}

void CellTree::cells_near_segment(Vec3 a, Vec3 b, double radius, double cell, std::vector<CellKey>& cells,
                                  std::uint64_t& work) const
{
    const double pa[3] = {a.x / cell, a.y / cell, a.z / cell};
    const double pb[3] = {b.x / cell, b.y / cell, b.z / cell};
    const double r = radius / cell;
    struct Item {
        std::size_t level;
        std::uint32_t index;
    };
    std::vector<Item> stack;
    const std::size_t top = levels_.size() - 1;
    for (std::size_t i = 0; i < levels_[top].size(); ++i) stack.push_back({top, static_cast<std::uint32_t>(i)});
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const Node& node = levels_[item.level][item.index];
        // A cell of level l spans 8^l grid cells on each axis: exact in doubles.
        const double width = std::ldexp(1.0, static_cast<int>(3 * item.level));
        const std::int64_t key[3] = {node.key.x, node.key.y, node.key.z};
        double lo[3];
        double hi[3];
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = static_cast<double>(key[axis]) * width - r;
            hi[axis] = (static_cast<double>(key[axis]) + 1.0) * width + r;
        }
        // The radius widens the boxes of all levels alike, so a child's box lies within its
        // parent's and skipping a parent loses no cell near the segment.
        if (!segment_meets_box(pa, pb, lo, hi)) continue;
        ++work;
        if (item.level == 0) {
            cells.push_back(node.key);
            continue;
        }
        for (std::uint32_t c = 0; c < node.count; ++c) stack.push_back({item.level - 1, node.first + c});
    }
}

}  // namespace morvalden
