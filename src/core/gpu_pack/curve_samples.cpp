/*
 * Clips the requested interval, its ends in either order, to the curve's domain and samples what
 * remains.
 */
#include "core/gpu_pack/curve_samples.h"

namespace morvalden {

void sample_curve_for_gpu(std::vector<float>& out, const Curve& curve, double t_start, double t_end, double tolerance)
{
    const auto [d0, d1] = curve_domain(curve);
    double lo = max_first_on_nan(min_first_on_nan(t_start, t_end), min_first_on_nan(d0, d1));
    double hi = min_first_on_nan(max_first_on_nan(t_start, t_end), max_first_on_nan(d0, d1));
    // Merely touching counts as a miss: 2 .. 3 against the domain 0 .. 2 gives lo = hi = 2.
    if (!(lo < hi)) {
        lo = min_first_on_nan(d0, d1);
        hi = max_first_on_nan(d0, d1);
    }
    sample_parameter_range_for_gpu(
        out, [&curve](double t) { return evaluate_curve_point(curve, t); }, lo, hi, tolerance);
}

}  // namespace morvalden
