#pragma once
// The last steps a face piece goes through before it joins the B-rep's mesh:
// turned over for a reversed face, welded where the sampling put vertices on
// one point, repaired at poles, its windings made consistent across shared
// edges and, per connected part, agreed with the surface normals by a vote.

#include <cstdint>

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

// Finishes `piece` (consumed) and appends it to `combined`. `sense` non-zero
// means the face runs against its surface: the piece is flipped first, normals
// included, so the vote then follows the negated normals. Throws InternalError
// for a triangle index outside the piece's positions.
void finish_and_append_piece(TriangleMesh& combined, TriangleMesh piece, std::uint8_t sense);

// The build of the walk over a piece's triangles that orientation takes: the
// fastest the processor runs, or the x86-64 baseline. Both give the same
// answers; tests hold one to the other.
enum class PieceKernels : std::uint8_t { Fastest, Baseline };

// Makes the windings consistent across every edge that exactly two triangles
// share (flipping the later-reached triangle where both run the edge the same
// way), then, when there is a normal per position, reverses each connected
// part whose triangles on balance wind against the normals. Normals are not
// changed. Edges used once or by three or more triangles connect nothing.
void orient_piece_triangles(TriangleMesh& piece, PieceKernels kernels = PieceKernels::Fastest);

}  // namespace morvalden
