/*
 * Decides whether a mesh's surface closes up by counting directed edges between welded vertices.
 * The corners are checked first, because the later steps index with them unguarded. The finite
 * positions give a box, its diagonal gives the weld tolerance, and weld_positions maps positions
 * to shared vertex numbers. The triangles are then walked on those numbers, and an edge whose two
 * directions don't balance makes the answer false.
 */
#include "core/collision/closed_surface.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/bounds.h"
#include "core/grid_cells.h"
#include "core/index_room.h"
#include "core/mesh/mesh_edge_table.h"

namespace morvalden {
namespace {

// The welded vertex of every position. Cells are the floor of the
// coordinates over the tolerance; the 27 cells around a position are searched
// z outermost, then y, then x, and each cell's vertices in the order they were
// made, so the first match is fixed.
std::vector<std::uint32_t> weld_positions(std::span<const Vec3> positions, double tolerance)
{
    GridCells cells(positions.size());
    std::vector<Vec3> welded;
    std::vector<std::uint32_t> of(positions.size(), GridCells::kNone);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Vec3 p = positions[i];
        if (!is_finite(p)) continue;  // no triangle uses it
        const CellKey key{floored_grid_coordinate(p.x, tolerance), floored_grid_coordinate(p.y, tolerance),
                          floored_grid_coordinate(p.z, tolerance)};
        std::uint32_t match = GridCells::kNone;
        if (cells.neighbourhood_may_hold(key)) {
            // Positions within the tolerance lie at most one cell apart along an axis, so offsets
            // -1, 0 and 1 suffice: with tolerance 1, x = 0.9 is in cell 0 and x = 1.1 in cell 1.
            for (std::int64_t dz = -1; dz <= 1 && match == GridCells::kNone; ++dz) {
                for (std::int64_t dy = -1; dy <= 1 && match == GridCells::kNone; ++dy) {
                    for (std::int64_t dx = -1; dx <= 1 && match == GridCells::kNone; ++dx) {
                        const std::uint32_t cell = cells.find(offset_cell(key, dx, dy, dz));
                        if (cell == GridCells::kNone) continue;
                        for (std::uint32_t w = cells.first_member(cell); w != GridCells::kNone; w = cells.next_member(w)) {
                            if (distance(welded[w], p) <= tolerance) {
                                match = w;
                                break;
                            }
                        }
                    }
                }
            }
        }
        if (match == GridCells::kNone) {
            match = static_cast<std::uint32_t>(welded.size());
            // Filed once per welded vertex, in step with welded, so a cell's member numbers are
            // indexes into welded.
            cells.file(key);
            welded.push_back(p);
        }
        of[i] = match;
    }
    return of;
}

}  // namespace

bool is_closed_surface(const TriangleMesh& mesh)
{
    const std::size_t n = mesh.positions.size();
    const std::size_t corners = mesh.triangle_count() * 3;
    for (std::size_t i = 0; i < corners; ++i) {
        if (mesh.indices[i] >= n || !is_finite(mesh.positions[mesh.indices[i]])) return false;
    }
    check_index_room(n, 0, "collision vertex count");
    Box3 box;
    for (const Vec3 p : mesh.positions) {
        if (is_finite(p)) box.add(p);
    }
    const double diagonal = box.diagonal_or_zero();
    if (!std::isfinite(diagonal)) return false;
    const double tolerance = std::max(diagonal, 1e-9) * 1e-6;
    const std::vector<std::uint32_t> welded = weld_positions(mesh.positions, tolerance);

    UndirectedEdgeTable edges(corners);
    std::vector<std::int64_t> balance;
    for (std::size_t t = 0; t * 3 < corners; ++t) {
        const std::uint32_t w[3] = {welded[mesh.indices[t * 3]], welded[mesh.indices[t * 3 + 1]],
                                    welded[mesh.indices[t * 3 + 2]]};
        for (int j = 0; j < 3; ++j) {
            const std::uint32_t a = w[j], b = w[(j + 1) % 3];
            // An edge whose ends were welded together has no direction. The triangle's other two
            // edges then vanish too, or run between the same pair once each way and cancel.
            if (a == b) continue;
            const UndirectedEdgeTable::Use use = edges.use(a, b);
            if (use.first) balance.push_back(0);
            // Walked from 2 to 5 the edge gains 1, from 5 to 2 it loses 1. Two triangles with
            // matching winding leave 0, two walking it the same way leave 2 or -2, and a border
            // edge leaves 1 or -1.
            balance[use.edge] += a < b ? 1 : -1;
        }
    }
    for (const std::int64_t b : balance) {
        if (b != 0) return false;
    }
    return true;
}

}  // namespace morvalden
