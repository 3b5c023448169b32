#pragma once
// One trim loop of a face as a closed polyline in the face's (u, v) and in
// 3-D. Edges are shared between faces through the run's edge polyline map: the
// first face to sample an edge stores its 3-D points, and a later face reuses
// exactly those points, re-parametrised on its own surface: placed on it
// directly where the source can (an edge the loop uses once), else on a
// fresh, finer sampling of the edge, once they pass a check against it.
// Loops on closed surfaces are repaired in parameter space: a seam crossing
// or a pole that makes the loop end a period away from its start is made
// explicit, runs of samples at one 3-D point get evenly spaced parameters,
// and the closing duplicate goes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "uv_meshing/boundary/boundary_tables.h"
#include "uv_meshing/boundary/edge_polyline_map.h"
#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

struct LoopSamples {
    std::vector<Vec2> uv;
    std::vector<Vec3> points;
    // The edge keys this call stored into the edge polyline map, in order;
    // a caller that throws the sampling away removes them again.
    std::vector<std::uint64_t> new_keys;
    // At least three points, the last within 0.01 tolerance of the first.
    bool closed = false;

    friend bool operator==(const LoopSamples&, const LoopSamples&) = default;
};

// Samples the loop's coedges in order with the sampling tolerance. The start
// value is threaded through the sources (each leaves its end in it); the
// caller hands in an empty one or one it filled. The map and the segment set
// grow; nothing fails.
LoopSamples sample_face_loop(std::span<const TrimLoopSource* const> sources, const UvSurface& surface,
                             EdgePolylineMap& edge_polylines, std::optional<Vec2>& start, double tolerance,
                             SegmentSet& segments);

// Whether the parameter points a and b both map within tol of x and are not
// separated by a stretch where the parametrisation degenerates (the surface
// moves a thousand times less from a to b than it does per parameter step
// around a).
bool uv_points_coincide_on_surface(Vec3 x, const UvSurface& surface, Vec2 a, Vec2 b, double tol);

}  // namespace morvalden
