#pragma once
// Read-only analyses of a triangle mesh: volume and the balance of directed
// edges. Operations that dereference indices throw InternalError on an index
// out of range.

#include <array>
#include <cstdint>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "core/processor_features.h"

namespace morvalden {

// Signed volume: positive for a closed mesh wound counter-clockwise seen from
// outside. Every build gives the same bits.
double mesh_volume(const TriangleMesh& mesh, KernelBuild build = KernelBuild::Fastest);
// Edges (raw vertex index pairs) not used once in each direction; 0 for a closed,
// consistently wound mesh. Indices are not checked against the positions.
std::uint64_t count_unbalanced_edges(const TriangleMesh& mesh);

}  // namespace morvalden
