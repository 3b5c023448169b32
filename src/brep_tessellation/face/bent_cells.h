#pragma once
// The flatness test of a structured grid's cells: a cell whose diagonals'
// midpoints lie more than 2 t apart along the cell normal is bent, and the
// longer of its two sides is marked for halving.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

// The grid's points stand u by u, nv of them (one per v) in each. Marks, for
// every bent cell, its u interval (u_flags, nu - 1 of them) when its side
// along u is at least as long as its side along v, else its v interval
// (v_flags, nv - 1). Cells whose normal is shorter than 1e-30, or not a
// number, are never bent. False when no cell was marked. Needs nu, nv >= 1.
bool mark_bent_grid_cells(std::span<const Vec3> points, std::size_t nu, std::size_t nv, double t,
                          std::vector<std::uint8_t>& u_flags, std::vector<std::uint8_t>& v_flags);

// Whether mark_bent_grid_cells marks no cell of a grid whose every cell has a
// (a + d) - (b + c), as it computes it, at most `twist` long: every such
// cell is flat by that length alone. False when that is not sure (NaN too).
bool twist_flattens_every_cell(double twist, double t) noexcept;

}  // namespace morvalden
