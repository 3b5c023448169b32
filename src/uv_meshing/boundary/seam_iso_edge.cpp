/*
 * Samples a straight edge of the seam frame on the surface and keeps only the points between its
 * ends. A local refiner halves the edge and returns records, from which seam_segment_interior
 * drops the first and the last.
 */
#include "uv_meshing/boundary/seam_iso_edge.h"

#include <algorithm>
#include <cmath>

#include "parameter_space/period_math.h"
#include "uv_meshing/boundary/seam_segment.h"
#include "brep_model/trimmed_brep/segment_refinement.h"

namespace morvalden {

UvLoop sample_seam_iso_edge(const SeamEdgeContext& c, double tolerance, Vec2 start, Vec2 end)
{
    // Frame x is v when swapped, so evaluate hands its coordinates to the surface in the opposite
    // order.
    const bool swapped = c.direction == 1;
    const double lo = swapped ? std::fmin(c.domain.v0, c.domain.v1) : std::fmin(c.domain.u0, c.domain.u1);
    const auto evaluate = [&](Vec2 f) {
        const double x = c.period > 0.0 ? wrap_from(f.x, lo, c.period) : f.x;
        return swapped ? c.surface->point(f.y, x) : c.surface->point(x, f.y);
    };
    // The refinement wraps its midpoints from the smaller bound of the seam
    // direction: v bounds first, u bounds second.
    const PeriodicCurveContext curve{c.period, swapped, {c.domain.v0, c.domain.v1}, {c.domain.u0, c.domain.u1},
                                     c.surface};
    const auto refine = [&](Vec2 from, Vec2 to) {
        const Vec3 a = evaluate(from), b = evaluate(to);
        std::vector<TrimSample> records;
        refine_segment_on_periodic_curve(curve, a, b, kSegmentRefinementDepth, records, from.x, from.y, to.x, to.y,
                                         std::fmax(tolerance, 1e-9));
        // seam_segment_interior drops the last record, so without this one it would drop a refined
        // point instead of the end.
        records.push_back({to, b});
        return records;
    };
    return seam_segment_interior(refine, start, end);
}

}  // namespace morvalden
