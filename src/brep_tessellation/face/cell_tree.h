#pragma once
// The occupied cells of the boundary point grid in a tree of cells 8, 64,
// 512, ... times as wide. A segment far longer than the grid has cells finds
// the grid cells near it by descending only into the wide cells it passes
// near, instead of testing every cell of the grid.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "core/once_cell.h"
#include "core/point_hash.h"
#include "core/vec.h"

namespace morvalden {

class CellTree {
public:
    explicit CellTree(const BoundaryPointGrid& grid);

    // Keys below 2^36 share one parent per axis after 12 levels; 21 take any.
    // No level holds more cells than the grid.
    static constexpr std::size_t kMostLevels = 22;

    // The cells of all levels: what building the tree cost, in cells.
    std::size_t size() const noexcept { return size_; }

    // Appends every grid cell that the segment from a to b passes within
    // `radius` of, each once: the segment meets the cell's box widened by the
    // radius. All three in the grid's own units, which the caller must have
    // checked: finite, and coordinates below 2^36 cells. Adds to `work` the
    // boxes the segment meets (each costs a test of its at most 512 children).
    void cells_near_segment(Vec3 a, Vec3 b, double radius, double cell, std::vector<CellKey>& cells,
                            std::uint64_t& work) const;

private:
    struct Node {
        CellKey key;
        std::uint32_t first = 0;  // children: first .. first + count - 1 on the level below
        std::uint32_t count = 0;
    };

    std::vector<std::vector<Node>> levels_;  // [0]: the grid's cells; the last: the roots
    std::size_t size_ = 0;
};

// A grid's tree, built once by the first search that needs it and shared by
// the searches of one run, on any thread.
class SharedCellTree {
public:
    explicit SharedCellTree(const BoundaryPointGrid& grid) noexcept : grid_(grid) {}

    const CellTree& get() const
    {
        return tree_.get_or_fill([&] { return CellTree(grid_); });
    }

private:
    const BoundaryPointGrid& grid_;
    OnceCell<CellTree> tree_;
};

}  // namespace morvalden
