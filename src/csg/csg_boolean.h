#pragma once
// Booleans of solids given as lists of convex CSG polygons (csg/polygon_mesh.h
// converts to and from triangle meshes). Both operands become BSP trees; each
// tree clips away what of the other lies inside it, and intersection and
// difference are reduced to union by turning trees inside out. Pure: nothing
// is kept between calls, so threads may run booleans at once on their own data.
// The result lists what is left of the first operand's polygons, then what is
// left of the second's.

#include <cstdint>
#include <vector>

#include "csg/csg_polygon.h"

namespace morvalden {

enum class CsgOperation : std::uint8_t { union_op = 0, intersection = 1, difference = 2 };

// a op b (difference: a minus b). Operands whose boxes (NaN ignored) are more
// than the plane tolerance apart, or an empty operand, give at once: a then b
// for a union, nothing for an intersection, a for a difference, unrepaired.
// Otherwise the result has its T-junctions repaired (csg/t_junctions.h).
// An operation code outside the enumeration throws InternalError.
std::vector<CsgPolygon> csg_boolean(std::vector<CsgPolygon> a, std::vector<CsgPolygon> b, CsgOperation op);

// Statistics of the last stage for benchmarks: the deeper tree's depth.
struct CsgBooleanStats {
    std::uint32_t tree_depth = 0;  // of the deeper of the two clipped trees; 0 for a shortcut
};
std::vector<CsgPolygon> csg_boolean(std::vector<CsgPolygon> a, std::vector<CsgPolygon> b, CsgOperation op,
                                    CsgBooleanStats& stats);

}  // namespace morvalden
