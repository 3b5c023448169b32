#pragma once
// Repair of T-junctions in a boolean's result: a polygon edge that no other
// polygon shares, but along which neighbouring polygons have corners, gets
// those corners inserted, so that the triangulated result has no cracks where
// one face meets several smaller ones.

#include <vector>

#include "csg/csg_polygon.h"

namespace morvalden {

// Points are matched on a grid of 1e-9 of the result's box diagonal (the first
// point of a cell stands for it). An edge used once receives, in order along
// it, every distinct point that lies strictly inside it within that tolerance.
// Edges still used once then receive, in up to four rounds, the end points of
// the other edges used once that lie within twice the plane tolerance of them
// (never a corner of their own polygon); a result with no such edge is left
// as the first pass made it. Normals and plane offsets stay. A result whose
// box has a zero or non-finite diagonal is left as it is.
void repair_t_junctions(std::vector<CsgPolygon>& polygons);

}  // namespace morvalden
