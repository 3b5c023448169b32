#pragma once
// The last steps a face piece goes through before it joins the B-rep's mesh:
// turned over for a reversed face, welded where the sampling put vertices on
// one point, repaired at poles, its windings made consistent across shared
// edges and, per connected part, agreed with the surface normals by a vote.

#include <cstdint>

#include "core/mesh/triangle_mesh.h"
#include "core/processor_features.h"

namespace morvalden {

// Finishes `piece` (consumed) and appends it to `combined`. `sense` non-zero
// means the face runs against its surface: the piece is flipped first, normals
// included, so the vote then follows the negated normals. Throws InternalError
// for a triangle index outside the piece's positions.
void finish_and_append_piece(TriangleMesh& combined, TriangleMesh piece, std::uint8_t sense);

// Makes the windings consistent across every edge that exactly two triangles
// share (flipping the later-reached triangle where both run the edge the same
// way), then, when there is a normal per position, reverses each connected
// part whose triangles on balance wind against the normals. Normals are not
// changed. Edges used once or by three or more triangles connect nothing.
// `build` picks the build of its walk over the triangles (the same answers).
void orient_piece_triangles(TriangleMesh& piece, KernelBuild build = KernelBuild::Fastest);

}  // namespace morvalden
