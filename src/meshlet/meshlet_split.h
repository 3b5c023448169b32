#pragma once
// Cutting a mesh into meshlets under a triangle cap and a vertex cap. The
// valid triangles are first ordered in space by splitting their centroids
// along the longest axis into runs of max_triangles, so that each meshlet
// covers a compact patch; the caps are then enforced while the triangles are
// poured into meshlets in that order, and no meshlet spans two runs.
//
// What callers may rely on:
//  - A triangle is valid when its three indices name vertices and differ;
//    triangles of zero area stay. Invalid ones are in no meshlet.
//  - No meshlet holds more than max_triangles triangles or max_vertices
//    vertices. With max_vertices >= 3 max_triangles, T valid triangles give
//    exactly ceil(T / max_triangles) meshlets, all full but the last.
//  - Meshlet i has group i, level 0, error 0 and no children; its box is that
//    of its positions, NaN coordinates passed over.
//  - Which of several triangles with equal centroid coordinates on a split
//    axis land on which side is fixed for a given input but not promised.

#include <cstdint>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "meshlet/meshlet.h"

namespace morvalden {

// An empty list when max_triangles is 0, max_vertices is below 3 or no
// triangle is valid. Reads positions, normals (used only when there is one per
// position) and indices (a trailing partial triangle is ignored).
std::vector<Meshlet> split_into_meshlets(const TriangleMesh& mesh, std::uint32_t max_triangles,
                                         std::uint32_t max_vertices);

}  // namespace morvalden
