#pragma once
// Making a face's boundary loop conforming to its neighbours. Neighbouring
// faces sample a shared edge on their own, so the two sides of the edge carry
// different points; a crack would open between them in the welded mesh. Every
// boundary point of any face that lies on one of the loop's segments (strictly
// between its ends, within the tolerance) is inserted into the loop at its
// place along the segment. The back-and-forth detours that insertion can leave
// where a loop runs along a slit are then removed.
//
// The faces on both sides of an edge must end with the same points on it.
// So a segment's candidates are taken walking from its end with the lesser
// point key, whichever way the loop runs it, and a point that one loop
// refuses for a segment of its own is refused by every loop with that segment.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "brep_tessellation/face/axis_sorted_points.h"
#include "brep_tessellation/face/cell_tree.h"
#include "brep_tessellation/face/packed_cell_points.h"
#include "brep_tessellation/face/refused_insertions.h"
#include "uv_meshing/boundary/boundary_tables.h"
#include "core/point_hash.h"
#include "core/vec.h"

namespace morvalden {

// A point proposed for insertion: its parameter along the segment and the
// neighbour's exact point.
struct SegmentCandidate {
    double t = 0.0;
    Vec3 point;
};

// What conforming finds for one loop before it changes anything: for each
// segment i (from point i to point i + 1), the candidates first[i] ..
// first[i + 1] of `candidates` it accepts, t measured from point i; and the
// points of the loop itself it refuses.
struct LoopCandidates {
    std::vector<std::size_t> first;  // one per segment and one past the last; empty for a loop left alone
    std::vector<SegmentCandidate> candidates;
    std::vector<RefusedInsertion> refused;  // grouped by segment, each group in point key order
    bool search_budget_spent = false;  // segments after the budget ran out were left without candidates
};

// The work units (cells visited, points gathered and tested, loop points
// walked) the candidate search of a loop of this many points may take.
std::uint64_t loop_search_budget(std::size_t loop_points) noexcept;

// Every grid point within the tolerance of a segment of the loop, strictly
// between its ends; segments found in `segments` take a tolerance a thousand
// times tighter than `tolerance`. The search stops once its work passes
// loop_search_budget: the segments after that get no candidates, and
// search_budget_spent says so. Segments that cross many cells search the
// grid's tree of wide cells: `tree` when given (it must be the grid's),
// else one the call builds for itself (and charges to the budget). A loop
// whose search gathers many points reads them from `packed` (the grid's) when
// given; the result is the same either way. With `sorted` (the grid's) and a
// tree, a small grid is searched through its sorted points instead, whenever
// that can show the walk would not have run out of its budget: the result is
// again the same. `company`, one flag per segment of the loop as
// segments_with_company gives them for the same grid, tolerance and sorted
// points, spares that search the segments it shows without candidates
// (ignored when its length is not the loop's).
LoopCandidates find_loop_candidates(const std::vector<Vec2>& loop_uv, const std::vector<Vec3>& loop_points,
                                    const BoundaryPointGrid& grid, const SegmentSet& segments, double tolerance,
                                    const SharedCellTree* tree = nullptr,
                                    const SharedPackedCellPoints* packed = nullptr,
                                    const SharedAxisSortedPoints* sorted = nullptr,
                                    std::span<const std::uint8_t> company = {});

// Whether find_loop_candidates, given a tree and sorted points, searches
// this grid's loops of more than two points through the sorted points.
bool loop_search_sorts_points(const BoundaryPointGrid& grid) noexcept;

// For each segment of each loop (from point i to the next), 0 where the box
// that the search through the sorted points tests around it holds no point
// but the segment's own two ends, so that it has no candidates, else 1 (also
// for a segment no other holds); an empty list for every loop when the grid
// is not searched that way, or there is one loop, or well under half the
// segments are held twice, as the search ahead would cost more. The
// faces on both sides of an edge hold its segments running opposite ways,
// and the box does not depend on the way: each such pair is searched once,
// where the faces' own searches would search it twice. On a pool of several
// threads the boxes are searched on its threads; the flags do not depend on
// it.
std::vector<std::vector<std::uint8_t>> segments_with_company(std::span<const std::vector<Vec3>* const> loops,
                                                             const BoundaryPointGrid& grid, double tolerance,
                                                             const SharedAxisSortedPoints& sorted,
                                                             WorkPool* pool = nullptr);

// Inserts the candidates found for the loop, less those any face refused for
// the same segment, and returns the 3-D points it inserted. The loop's lists
// must be those the candidates were found for.
InsertedPointSet insert_loop_candidates(std::vector<Vec2>& loop_uv, std::vector<Vec3>& loop_points,
                                        const LoopCandidates& found, const RefusedInsertions& refused,
                                        const UvPeriodicity& periodicity, double tolerance);

// Both steps for one loop on its own: replaces the loop's (u, v) and 3-D lists
// by their conforming versions and returns the 3-D points it inserted. A loop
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
