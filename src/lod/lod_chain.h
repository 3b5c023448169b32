#pragma once
// Levels of detail of one mesh: one simplifier advanced to a quarter of the
// previous target at each level, so that every level is a further
// simplification of the one before and shares the mesh's vertices; only the
// index lists differ.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

struct LodLevel {
    std::vector<std::uint32_t> indices;  // three per triangle, into the mesh's vertices
    double error = 0.0;                  // the simplifier's error once the level was reached

    friend bool operator==(const LodLevel&, const LodLevel&) = default;
};

// `level_count` levels with the targets floor(T / 4), floor(T / 16), ... of the
// T valid triangles (lod/simplifier.h), each at least 1. Index counts never
// grow and errors never fall from one level to the next; when the candidates
// run out, the remaining levels repeat the last list and error. Only the
// mesh's positions and indices are read.
std::vector<LodLevel> build_lod_chain(const TriangleMesh& mesh, std::size_t level_count);

}  // namespace morvalden
