#pragma once
// The normals of a piece's loop vertices. The near-planarity test has
// evaluated the surface normal at the first loop points already (at all of
// them on the faces it passes), and the edge sampling at many more (the
// boundary's known normals); the meshers take those and evaluate only the
// rest, the same normals at the same (u, v), so the bits are the same.

#include <cstddef>
#include <span>
#include <vector>

#include "uv_meshing/boundary/face_boundary.h"
#include "parameter_space/uv_surface.h"
#include "core/vec.h"

namespace morvalden {

// surface.normal at every point of the piece's loops of three (u, v) points
// or more, loop after loop: the outer loop, then holes 0 .. hole_count - 1
// (at most as many as the piece has). `known` holds surface.normal at the
// first points of all the piece's loops (the outer one, then every hole, in
// order, the short ones too), as face_is_nearly_planar leaves them; the
// points past it take the piece's known normal at their (u, v) where it has
// one, else are evaluated.
std::vector<Vec3> piece_loop_normals(const UvSurface& surface, const FaceBoundary& piece, std::size_t hole_count,
                                     std::span<const Vec3> known);

}  // namespace morvalden
