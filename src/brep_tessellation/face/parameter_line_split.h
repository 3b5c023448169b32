#pragma once
// Cutting a face boundary into slabs along iso-parameter lines (the lines along
// which a surface collapses to a point), first along one parameter. The cut
// either works cleanly (each line crosses the outer loop exactly twice and no
// hole straddles a line) or is declined, and the face is meshed whole. Points
// made on a cut line are evaluated on the surface, so the slabs on both sides
// of a line share them exactly.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "uv_meshing/boundary/face_boundary.h"
#include "parameter_space/parameter_direction.h"
#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

// One face boundary per slab between consecutive cut values (taken in
// ascending order) whose clipped outer loop keeps more than two points, in slab
// order; none when the piece cannot be split cleanly.
std::optional<std::vector<FaceBoundary>> split_piece_along_parameter_lines(const UvSurface& surface,
                                                                           const FaceBoundary& piece,
                                                                           ParameterDirection direction,
                                                                           std::span<const double> cuts);

// The part of the loop where the tested coordinate is >= c (keep_greater) or
// <= c, both inclusive. A 3-D list shorter than the (u, v) list is completed by
// evaluating the surface; points on the line are always evaluated.
std::pair<std::vector<Vec2>, std::vector<Vec3>> clip_loop_at_parameter_line(const UvSurface& surface,
                                                                             std::span<const Vec2> uv,
                                                                             std::span<const Vec3> points, double c,
                                                                             ParameterDirection direction,
                                                                             bool keep_greater);

}  // namespace morvalden
