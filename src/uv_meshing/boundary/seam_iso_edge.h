#pragma once
// The seam edges that join the two rails of a band: straight lines in the
// seam frame (x along the seam direction, y across it), sampled on the surface
// by recursive halving with x wrapped into the domain for evaluation only.

#include <cstddef>
#include <vector>

#include "uv_meshing/boundary/sampled_loop.h"
#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

struct SeamEdgeContext {
    double period = 0.0;
    std::size_t direction = 0;  // p: 0 the seam runs in u, 1 in v
    SurfaceDomain domain;
    const UvSurface* surface = nullptr;
};

// The frame points strictly between start and end (x, y), with their 3-D
// points; empty lists when the edge needs no refinement. The frame parameters
// stay unwrapped.
UvLoop sample_seam_iso_edge(const SeamEdgeContext& context, double tolerance, Vec2 start, Vec2 end);

}  // namespace morvalden
