#pragma once
// Seam segments of the general band: straight (u, v) segments between two
// rails, sampled on the surface by recursive halving with both ends' and every
// midpoint's parameters wrapped into the domain for evaluation only. The
// refinement is a callable so that the interior sampler takes other refiners.

#include <vector>

#include "uv_meshing/boundary/sampled_loop.h"
#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

struct SeamSegmentContext {
    const UvSurface* surface = nullptr;
    SurfaceDomain domain;
    bool u_periodic = false;
    bool v_periodic = false;
    double tolerance = 0.0;
};

// The records from start to end, both included; the (u, v) stay unwrapped.
// Calling it changes nothing, so it may be called any number of times.
class SeamSegmentRefiner {
public:
    explicit SeamSegmentRefiner(const SeamSegmentContext& context) noexcept : context_(context) {}
    std::vector<TrimSample> operator()(Vec2 start, Vec2 end) const;

private:
    SeamSegmentContext context_;
};

// The records strictly between start and end that the refiner returns; empty
// lists when it returns two records or fewer.
template <class Refiner>
UvLoop seam_segment_interior(const Refiner& refine, Vec2 start, Vec2 end)
{
    const std::vector<TrimSample> records = refine(start, end);
    UvLoop inner;
    for (std::size_t i = 1; i + 1 < records.size(); ++i) {
        inner.uv.push_back(records[i].uv);
        inner.points.push_back(records[i].point);
    }
    return inner;
}

}  // namespace morvalden
