#pragma once
// Sampling every trim loop of a prepared face into SampledLoops, with the
// retry of a loop that does not close in 3-D: a second attempt starts from
// where a dry run of all its coedges ends, a third from nothing. A rejected
// attempt takes its edge entries out of the edge polyline map again, so that
// no later face inherits its points.

#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "uv_meshing/boundary/edge_polyline_map.h"
#include "uv_meshing/boundary/sampled_loop.h"
#include "uv_meshing/boundary/face_preparation.h"

namespace morvalden {

struct SampledFaceLoops {
    std::vector<SampledLoop> loops;  // the kept loops of three or more points, in loop order
    bool some_loop_had_points = false;
    // What the loops' sources evaluated of the surface's normals (FaceBoundary::known_normals).
    std::vector<KnownNormal> known_normals;
};

// sampling_tolerance: what the loop sampler gets (the builder passes a
// quarter of the chord tolerance).
SampledFaceLoops sample_prepared_loops(const PreparedFace& face, const UvSurface& surface, EdgePolylineMap& edge_polylines,
                                       SegmentSet& segments, double sampling_tolerance);

}  // namespace morvalden
