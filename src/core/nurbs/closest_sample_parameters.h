#pragma once
// The parameters at which the closest-point search samples a NURBS curve:
// evenly spaced ones, merged with the knot values and a few parameters inside
// every short knot span, each pair within rounding of each other kept as one.

#include <cstdint>
#include <vector>

#include "core/nurbs/nurbs_curve.h"

namespace morvalden {

// A sample parameter, as the span walk and the even spacing give it.
struct ClosestSampleAt {
    double t;
    bool even = false;  // one of the evenly spaced samples of the first search
    bool knot = false;  // an interior knot value: the curve may kink there

    bool operator==(const ClosestSampleAt&) const = default;
};

// The evenly spaced parameters t0 + i (t1 - t0) / count, i = 0 .. count,
// merged with the interior knots `knots` of c and, in every knot span shorter
// than degree + 1 spacings, `degree` evenly spaced parameters of it (at most
// 16), where the domain is ordered: the first is t0's, the last the last even
// one's.
std::vector<ClosestSampleAt> closest_sample_parameters(const NurbsCurve& c, double t0, double t1, std::uint64_t count,
                                                       const std::vector<double>& knots);

// The end of that list near one domain end, without the rest, for ordered
// knots: its last entries (`at_end`) or its first, holding `evens` of its
// even samples (the whole list where that is all of them), equal to the
// whole list's entries bit for bit.
std::vector<ClosestSampleAt> closest_sample_parameters_near(const NurbsCurve& c, double t0, double t1,
                                                            std::uint64_t count, const std::vector<double>& knots,
                                                            bool at_end, std::uint64_t evens);

}  // namespace morvalden
