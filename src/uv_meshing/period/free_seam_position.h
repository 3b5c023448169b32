#pragma once
// Where to cut a periodic coordinate open so that the cut avoids the loops of a
// face: the middle of the widest stretch of one period that none of the loops'
// extents covers.

#include <optional>
#include <span>

namespace morvalden {

// The extent (lo, hi) of one loop in the periodic coordinate.
struct PeriodInterval {
    double lo = 0.0;
    double hi = 0.0;

    friend constexpr bool operator==(const PeriodInterval&, const PeriodInterval&) = default;
};

// The middle of the widest uncovered gap, in [0, P); of gaps within 1e-9 P of
// each other the earliest wins. None when the list is empty, the period is not
// usable, no gap is wider than 1e-6 P, or the gaps cannot be computed (a
// period so small that the intervals' period counts overflow). Intervals are
// first moved by whole periods so that lo lies in [0, P); an end that then
// passes P still covers up to that end. A NaN lower end sorts last.
std::optional<double> find_free_seam_position(std::span<const PeriodInterval> intervals, double period);

}  // namespace morvalden
