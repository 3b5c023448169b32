#pragma once
// The boundary of a face on a closed surface whose loops are all holes or
// degenerate (a sphere drilled through, a torus with cut-outs): a parameter
// window of one period, cut where the widest free band between the holes
// lies, as the outer loop, with the holes moved into it.

#include <optional>
#include <span>

#include "uv_meshing/boundary/face_boundary.h"
#include "uv_meshing/boundary/sampled_loop.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

// None (the loops untouched) when a loop crosses the seam, a loop is not a
// hole (with every coedge reporting the kernel's trim flag, a loop must be
// clockwise once the face's sense is applied, or degenerate; without it every
// loop must be degenerate), the holes leave no free band in a periodic
// direction, leave the domain in another, or the surface does not close as
// the whole-domain loop requires. Holes collapsed to a line are dropped.
std::optional<FaceBoundary> hole_only_window(const PreparedFace& face, const UvSurface& surface,
                                             std::span<const SampledLoop> loops, bool u_periodic, bool v_periodic,
                                             double tolerance);

}  // namespace morvalden
