#pragma once
// One B-rep face prepared for exact drawing on a GPU: its surface, its trimming
// loops in the surface's (u, v) plane, the rectangle around them, which loop
// points came from which B-rep edge, and its orientation. The face packer
// (brep_gpu) makes these; boxes, proxy meshes, picking, wireframes and the
// packed buffers read them. A face owns everything it holds: its surface is a
// deep copy, never shared with the B-rep it came from.
//
// Loops are open polygons (the last point does not repeat the first). Whether
// a (u, v) point lies on the face is decided by one even-odd rule over the
// outer and inner loops together, so the split into outer and inner carries no
// orientation: a hole is a hole because it lies inside the outer loop.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// A stretch of consecutive loop points that came from one coedge.
struct EdgeRun {
    std::optional<std::uint64_t> edge_id;  // the B-rep edge; none when the coedge names none
    std::uint64_t loop_index = 0;          // 0: outer loop; k: inner_loops[k - 1]
    std::uint64_t start = 0;               // index of the run's first point in that loop
    std::uint64_t count = 0;               // points in the run; may wrap past the loop's end to 0

    friend bool operator==(const EdgeRun&, const EdgeRun&) = default;
};

// The smallest and largest u and v over all loop points; a packed face always
// has u_min < u_max and v_min < v_max.
struct UvBounds {
    double u_min = 0.0;
    double v_min = 0.0;
    double u_max = 0.0;
    double v_max = 0.0;

    friend constexpr bool operator==(const UvBounds&, const UvBounds&) = default;
};

struct GpuFace {
    std::vector<Vec2> outer_loop;
    std::vector<std::vector<Vec2>> inner_loops;
    // Empty when the loops had to be rebuilt on a closed surface (bands, seam
    // cuts) and no longer match the coedges point for point.
    std::vector<EdgeRun> edge_runs;
    // After the packer's conversions: a Sum or an Extrusion may be held as Nurbs.
    Surface surface;
    UvBounds uv_bounds;
    // In model units, as the caller of the packer gave it; the loops were
    // sampled with a tenth of it.
    double tolerance = 0.0;
    bool reversed = false;  // the face is oriented against its surface's normal

    friend bool operator==(const GpuFace&, const GpuFace&) = default;
};

// The loop that an edge run's loop_index names; null when there is none.
inline const std::vector<Vec2>* gpu_face_loop(const GpuFace& face, std::uint64_t loop_index) noexcept
{
    if (loop_index == 0) return &face.outer_loop;
    if (loop_index - 1 < face.inner_loops.size()) return &face.inner_loops[loop_index - 1];
    return nullptr;
}

}  // namespace morvalden
