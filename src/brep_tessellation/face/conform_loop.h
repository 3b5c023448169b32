#pragma once
// Making a face's boundary loop conforming to its neighbours. Neighbouring
// faces sample a shared edge on their own, so the two sides of the edge carry
// different points; a crack would open between them in the welded mesh. Every
// boundary point of any face that lies on one of the loop's segments (strictly
// between its ends, within the tolerance) is inserted into the loop at its
// place along the segment. The back-and-forth detours that insertion can leave
// where a loop runs along a slit are then removed.

#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "core/vec.h"

namespace morvalden {

// A point proposed for insertion: its parameter along the segment and the
// neighbour's exact point.
struct SegmentCandidate {
    double t = 0.0;
    Vec3 point;
};

// Replaces the loop's (u, v) and 3-D lists by their conforming versions and
// returns the 3-D points it inserted. Segments found in `segments` are
// conformed with a tolerance a thousand times tighter than `tolerance`. A loop
// of fewer than 3 points, or whose lists differ in length, is left unchanged.
InsertedPointSet conform_loop_to_neighbours(std::vector<Vec2>& loop_uv, std::vector<Vec3>& loop_points,
                                            const BoundaryPointGrid& grid, const SegmentSet& segments,
                                            const UvPeriodicity& periodicity, double tolerance);

// The order of candidates along the segment from `start` with vector
// `direction` and length `length`: by distance along it in quanta `quantum`,
// then by distance from its line in quanta, then by the coordinates of the
// points (IEEE total order). A total order on distinct points.
bool compare_points_along_segment(Vec3 start, Vec3 direction, double length, double quantum,
                                  const SegmentCandidate& a, const SegmentCandidate& b) noexcept;

}  // namespace morvalden
