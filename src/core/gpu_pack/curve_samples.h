#pragma once
// Tables of curve samples that a shader interpolates: points with their
// parameters, placed so that straight segments between neighbours stay within
// a tolerance of the curve.

#include <vector>

#include "core/nurbs/curve.h"

namespace morvalden {

// Appends x, y, z, t as 32-bit floats for each sample from the lower to the
// upper end of [t_start, t_end] within the curve's domain (the whole domain when
// that interval misses it). 49 evenly spaced samples, refined by halving spans
// that are not flat while the tolerance is positive and finite, at most 1024.
void sample_curve_for_gpu(std::vector<float>& out, const Curve& curve, double t_start, double t_end, double tolerance);

}  // namespace morvalden
