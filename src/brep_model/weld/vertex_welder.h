#pragma once
// Turns model-space points into vertex indices so that points closer than a
// tolerance become one vertex. Solid assembly welds the ends of every boundary
// segment with it, so faces whose loops pass through the same points share edges.

#include <cstdint>
#include <vector>

#include "core/grid_cells.h"
#include "core/vec.h"

namespace morvalden {

struct VertexWelder {
    std::vector<Vec3> welded_points;  // by vertex index, in order of creation; never moved
    GridCells cells;  // every vertex filed in its own cell, vertex index = member number
    double tolerance = 0.0;  // weld distance; the cells are twice as wide
};

VertexWelder new_vertex_welder(double tolerance);

// The first vertex found strictly within the tolerance of p (own cell first, then
// the neighbouring cells p is near, each in filing order), else a new vertex at p.
// A tolerance of 0, a negative one or NaN never welds. Vertex indices stay below
// 0xFFFFFFFF (core/index_room.h): one more vertex throws InternalError.
std::uint64_t weld_vertex(VertexWelder& welder, Vec3 p);

}  // namespace morvalden
