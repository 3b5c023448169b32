#pragma once
// The test that decides whether a refinement interval is halved, read from the
// points of its probes at the interval's start, middle and end (see
// RefinementCriterion). Where the processor has two-lane double arithmetic,
// probes go through it in pairs: each lane takes the same operations in the
// same order as the plain path, one probe at a time, so both give the same
// answer for every input, NaN included.

#include <cstddef>

#include "uv_meshing/grid/parameter_refinement.h"
#include "core/vec.h"

namespace morvalden {

// Whether the interval [t0, t1] is split: start[k], middle[k] and end[k] are
// probe k's points, for k below `probes`. Comparisons are strict, so NaN never
// splits; with no probes nothing does.
bool interval_must_split(RefinementCriterion criterion, std::size_t probes, const Vec3* start, const Vec3* middle,
                         const Vec3* end, double t0, double t1, double limit, double tolerance) noexcept;

// How far each point of the rows may move, every one on its own, while the
// test keeps the answer `split` (the answer interval_must_split gives for
// these rows): for any other rows whose points lie within less than this of
// these, turned and moved as a whole (or each probe's three points on their
// own: every comparison looks at one probe's), the test answers the same, whatever
// the rounding of either (infinite when no move can change it, as with no
// length limit and no tolerance). 0 when no such distance is sure (a value near its
// threshold, NaN, an answer that is not the test's). For period_deviation
// the answer of the rows alone, the deviation's: it holds for intervals whose
// parameter span, like that of these rows, is within the limit, which the
// caller tests first.
// size: no point of either set of rows lies further than this from the
// origin (the middle of a chord is rounded to the size of its ends).
double interval_split_radius(RefinementCriterion criterion, std::size_t probes, const Vec3* start,
                             const Vec3* middle, const Vec3* end, double limit, double tolerance, bool split,
                             double size) noexcept;

// The same test one probe at a time.
bool interval_must_split_plain(RefinementCriterion criterion, std::size_t probes, const Vec3* start,
                               const Vec3* middle, const Vec3* end, double t0, double t1, double limit,
                               double tolerance) noexcept;

}  // namespace morvalden
