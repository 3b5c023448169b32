#pragma once
// A meshlet: a small self-contained mesh with its own copy of the vertices it
// uses, local indices into them and a box, plus what the hierarchy adds: the
// finer meshlets it replaces, its error bound, group and level.

#include <cstdint>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "core/vec.h"

namespace morvalden {

struct Meshlet {
    // Positions, normals when the source has one per position (else none),
    // local indices three per triangle; no texture coordinates or colours.
    TriangleMesh mesh;
    std::vector<std::uint32_t> children;  // meshlet numbers of the level below
    Vec3 bounds_min;
    Vec3 bounds_max;
    double error = 0.0;  // in the mesh's length unit
    std::uint32_t group = 0;
    std::uint32_t level = 0;

    friend bool operator==(const Meshlet&, const Meshlet&) = default;
};

}  // namespace morvalden
