#pragma once
// What a closed, outward solid mesh must satisfy, measured after welding its
// vertices within a small fraction of its size: every edge used by exactly two
// triangles, once in each direction, and a positive volume.

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "core/bounds.h"
#include "core/mesh/mesh_analysis.h"
#include "core/mesh/mesh_weld.h"

namespace morvalden::test {

struct SolidCheck {
    std::uint64_t triangles = 0;
    std::uint64_t boundary_edges = 0;     // used by one triangle
    std::uint64_t nonmanifold_edges = 0;  // used by three or more
    std::uint64_t unbalanced_edges = 0;   // not used once each way
    double volume = 0.0;

    bool closed() const { return triangles > 0 && boundary_edges == 0 && nonmanifold_edges == 0 && unbalanced_edges == 0; }
};

// `relative_weld` is a fraction of the box diagonal; 0 merges bit-identical positions only.
inline SolidCheck check_solid(TriangleMesh mesh, double relative_weld = 1e-9)
{
    const double diagonal = box_of(mesh.positions).diagonal_or_zero();
    mesh.normals.clear();
    mesh.uvs.clear();
    mesh.colors.clear();
    weld_mesh_positions(mesh, relative_weld > 0.0 ? diagonal * relative_weld : 0.0);
    SolidCheck c;
    c.triangles = mesh.triangle_count();
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> uses;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = mesh.indices[t + k], b = mesh.indices[t + (k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    for (const auto& [edge, n] : uses) {
        if (n == 1) ++c.boundary_edges;
        if (n >= 3) ++c.nonmanifold_edges;
    }
    c.unbalanced_edges = count_unbalanced_edges(mesh);
    c.volume = mesh_volume(mesh);
    return c;
}

}  // namespace morvalden::test
