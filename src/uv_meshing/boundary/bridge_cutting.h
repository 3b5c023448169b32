#pragma once
// Cutting one closed loop at its bridges, over and over, until no part has one.
//
// A bridge of a loop p0 ... p(n-1) is a segment i -> j = i + 1 between two
// distinct inserted points that the loop also runs backwards, k -> k + 1 with
// p(k) = p(j) and p(k+1) = p(i) as point keys (of several such runs, the one
// latest in the loop's order). It counts when each side keeps three points and
// the two runs lie less than half a period apart in every periodic direction.
// The loop is cut at its first bridge in order into [j, k) and [k + 1, i), both
// cyclic, each part starting at its first point; the second part is cut first,
// then the first, and parts that have no bridge are returned in the order they
// are finished. Points keep their values and their order along the loop.
//
// Every part is a subsequence of the input loop in its cyclic order, so later
// in a part's order is later in the input's order counted from the part's first
// point; and a point's segment keeps its key through every cut, as a cut joins
// each side's last point to the twin of the point that side lost. So the cuts
// relink one ring of the input's points: a part costs what is scanned to find
// its bridge plus the smaller side of its cut, where copying every part anew
// cost its whole length per cut.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "uv_meshing/boundary/sampled_loop.h"

namespace morvalden {

// The parts of `loop` in the order they are finished; the loop itself when it
// has no bridge or its two lists differ in length.
std::vector<UvLoop> cut_loop_at_bridges(UvLoop loop, const UvPeriodicity& periodicity,
                                        const InsertedPointSet& inserted);

// Same, with a cap on the work: every point scanned for a bridge and every
// segment read while looking for its backward run counts one. Past the cap,
// parts still to be cut are returned as they are.
std::vector<UvLoop> cut_loop_at_bridges(UvLoop loop, const UvPeriodicity& periodicity,
                                        const InsertedPointSet& inserted, std::uint64_t work_limit);

// The cap of the first form: a million plus 256 per point. Model loops stay
// near one per point; only loops made to be cut over and over, or running one
// segment back and forth many times, reach it.
std::uint64_t bridge_cutting_work_limit(std::size_t points) noexcept;

}  // namespace morvalden
