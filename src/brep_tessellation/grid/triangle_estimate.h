#pragma once
// How many triangles meshing a B-rep would produce, without meshing it: per
// face the sharp corners of its sampled boundary, and for a curved face the
// size of the adaptive parameter grid the face mesher would build. Readers
// answer their models' triangle-estimate request with it. Every sum and
// product saturates at the largest unsigned 64-bit value.

#include <cstdint>
#include <span>

#include "uv_meshing/boundary/face_preparation.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"

namespace morvalden {

// The faces as the tessellation prepares them; faces without a usable surface
// add nothing. A maximum edge length of 0 or less sets no length limit.
std::uint64_t estimate_brep_triangle_count(const TrimmedBrep& brep, double chord_tolerance, double max_edge_length);

// The sum of the per-face estimates; 0 for no faces.
std::uint64_t estimate_face_grid_triangles(std::span<const PreparedFace> faces, double chord_tolerance,
                                           double max_edge_length);

}  // namespace morvalden
