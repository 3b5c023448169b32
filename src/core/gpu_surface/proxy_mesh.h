#pragma once
// A coarse stand-in mesh of packed faces for hosts that hit-test or preview
// exactly described faces: an n x n grid over each face's (u, v) rectangle,
// with the cells whose centres lie off the face dropped.
//
// The host chooses n, and indices are 32-bit: n is capped at
// kMaxProxyCellsPerSide and lowered further so that the grids of all faces
// together stay within kProxyVertexBudget vertices. Callers that cache meshes
// key them by proxy_mesh_cells_per_side, the n actually used.

#include <cstdint>
#include <span>

#include "core/gpu_surface/gpu_face.h"
#include "core/mesh/triangle_mesh.h"

namespace morvalden {

inline constexpr std::uint32_t kMaxProxyCellsPerSide = 256;
inline constexpr std::uint64_t kProxyVertexBudget = std::uint64_t{1} << 22;

// The cells per side that build_surface_proxy_mesh uses for that many faces
// when asked for n: min(n, 256), then lowered (not below 1) until
// face_count (n + 1)^2 fits the vertex budget; 0 stays 0.
std::uint32_t proxy_mesh_cells_per_side(std::uint64_t face_count, std::uint32_t n) noexcept;

// Positions, normals (negated on reversed faces) and triangles, counter-
// clockwise seen from the side the face's orientation points to; no uvs, no
// colours. A face without a kept cell adds no vertex. An empty list or n = 0
// gives an empty mesh.
TriangleMesh build_surface_proxy_mesh(std::span<const GpuFace> faces, std::uint32_t n);

}  // namespace morvalden
