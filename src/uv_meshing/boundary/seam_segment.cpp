/*
 * Samples a straight (u, v) segment by passing surface points at wrapped parameters, with the
 * unwrapped parameters beside them, to the recursive refinement.
 */
#include "uv_meshing/boundary/seam_segment.h"

#include <cmath>

#include "parameter_space/period_math.h"
#include "brep_model/trimmed_brep/segment_refinement.h"

namespace morvalden {
namespace {

double wrap_between(double x, double a, double b, bool periodic) noexcept
{
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    // The bounds may come in either order: a = 6, b = 2 gives lo 2 and period 4, so x = 7 is
    // evaluated at 3. A zero width leaves x as it is.
    return periodic && hi > lo ? wrap_from(x, lo, hi - lo) : x;
}

}  // namespace

std::vector<TrimSample> SeamSegmentRefiner::operator()(Vec2 start, Vec2 end) const
{
    const SeamSegmentContext& c = context_;
    const SurfaceDomain& d = c.domain;
    const auto evaluate = [&](Vec2 p) {
        return c.surface->point(wrap_between(p.x, d.u0, d.u1, c.u_periodic), wrap_between(p.y, d.v0, d.v1, c.v_periodic));
    };
    const PeriodicSurfaceContext periodic{c.surface, d.u0, d.u1, d.v0, d.v1, c.u_periodic, c.v_periodic};
    std::vector<TrimSample> records;
    // fmax holds the tolerance at 1e-9 or more, also when it is zero or NaN.
    refine_uv_segment_on_periodic_surface(periodic, evaluate(start), evaluate(end), kSegmentRefinementDepth, records,
                                          start.x, start.y, end.x, end.y, std::fmax(c.tolerance, 1e-9));
    records.push_back({end, evaluate(end)});
    return records;
}

}  // namespace morvalden
