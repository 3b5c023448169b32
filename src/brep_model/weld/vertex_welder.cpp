#include "brep_model/weld/vertex_welder.h"

#include <array>
#include <cstddef>

#include "core/grid_cells.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

struct AxisCandidates {
    std::array<std::int64_t, 3> cells{};
    std::size_t count = 0;
};

// The point's own cell, then the lower and upper neighbour when the point lies
// nearer than the tolerance to that face. The cell is twice the tolerance wide,
// so at most two candidates apply.
AxisCandidates axis_candidates(double value, double tolerance, double cell, std::int64_t& own)
{
    own = floored_grid_coordinate(value, cell);
    const double offset = value - static_cast<double>(own) * cell;
    AxisCandidates c;
    c.cells[c.count++] = own;
    if (tolerance > offset) c.cells[c.count++] = saturating_add(own, -1);
    if (tolerance > cell - offset) c.cells[c.count++] = saturating_add(own, 1);
    return c;
}

}  // namespace

VertexWelder new_vertex_welder(double tolerance)
{
    VertexWelder welder;
    welder.tolerance = tolerance;
    return welder;
}

std::uint64_t weld_vertex(VertexWelder& welder, Vec3 p)
{
    const double tol = welder.tolerance;
    const double cell = 2.0 * tol;
    CellKey own;
    const AxisCandidates cx = axis_candidates(p.x, tol, cell, own.x);
    const AxisCandidates cy = axis_candidates(p.y, tol, cell, own.y);
    const AxisCandidates cz = axis_candidates(p.z, tol, cell, own.z);

    const GridCells& cells = welder.cells;
    if (cells.cell_count() != 0) {
        for (std::size_t i = 0; i < cx.count; ++i)
            for (std::size_t j = 0; j < cy.count; ++j)
                for (std::size_t k = 0; k < cz.count; ++k) {
                    const std::uint32_t cell = cells.find(CellKey{cx.cells[i], cy.cells[j], cz.cells[k]});
                    if (cell == GridCells::kNone) continue;
                    for (std::uint32_t v = cells.first_member(cell); v != GridCells::kNone; v = cells.next_member(v))
                        if (distance(p, welder.welded_points[v]) < tol) return v;
                }
    }

    // The vertex's index is its member number in the grid.
    const std::uint64_t index = welder.welded_points.size();
    welder.cells.file(own);
    welder.welded_points.push_back(p);
    return index;
}

}  // namespace morvalden
