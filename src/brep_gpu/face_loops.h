#pragma once
// The trimming loops of one B-rep face as polygons in its surface's (u, v)
// plane, dense enough that a straight step between neighbours stays within
// the tolerance of the true boundary on the surface, with the stretches of
// points that came from each B-rep edge.
//
// Built in two phases. Sampling walks the face's loops and coedges (a pcurve
// when the coedge has one, else its edge polyline inverted onto the surface)
// into raw loops. Normalisation then makes the set of loops one that an
// even-odd test in (u, v) reads correctly on surfaces that close on
// themselves: a face without loops gets the whole domain, loops that wind
// once around a period become a band rectangle or are joined at a seam, a
// loop that closes only through a pole is cut there, and loops a whole period
// away from the others are moved back.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brep_gpu/edge_polyline_arcs.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/gpu_surface/gpu_face.h"
#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

struct FaceLoops {
    std::vector<Vec2> outer_loop;
    std::vector<std::vector<Vec2>> inner_loops;
    std::vector<EdgeRun> edge_runs;  // empty once the loops were rebuilt

    friend bool operator==(const FaceLoops&, const FaceLoops&) = default;
};

// One sampled B-rep loop: open polygon, and the points each coedge gave.
struct RawLoopRun {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> edge_id;

    friend bool operator==(const RawLoopRun&, const RawLoopRun&) = default;
};

struct RawLoop {
    std::vector<Vec2> points;
    std::vector<RawLoopRun> runs;

    friend bool operator==(const RawLoop&, const RawLoop&) = default;
};

// What normalisation needs to know besides the raw loops.
struct LoopSetFacts {
    bool reversed = false;            // the face's orientation flag
    bool any_loop_had_points = false;
    bool dropped_loop_had_points = false;  // a loop with points ended below three
};

// None when the face cannot be described: a loop index outside the B-rep, or
// a face without any loop on a surface whose whole domain is no closed loop
// (a plane, a cylinder). tolerance: model units (the packer passes a tenth of
// its own). Coedges and curves that are missing are skipped.
std::optional<FaceLoops> build_loops(const TrimmedBrep& brep, const BrepFace& face, const Surface& surface,
                                     double tolerance);
// The same, with the closest-point searches of the face drawing on `budget`
// (see CurveSearchBudget) in place of a fresh one.
std::optional<FaceLoops> build_loops(const TrimmedBrep& brep, const BrepFace& face, const Surface& surface,
                                     double tolerance, CurveSearchBudget& budget);

// The second phase on its own, for callers (and tests) that hold raw loops.
std::optional<FaceLoops> normalise_face_loops(std::vector<RawLoop> raw, const Surface& surface,
                                              const LoopSetFacts& facts);

// Whether the kind's parameters are wrapped into the domain before evaluation
// (NURBS, revolution, extrusion and sum surfaces; the analytic kinds take any
// angle).
bool surface_wraps_parameters(const Surface& surface) noexcept;

}  // namespace morvalden
