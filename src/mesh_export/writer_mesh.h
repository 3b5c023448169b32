#pragma once
// What every mesh writer reads of a TriangleMesh, in one place so the formats
// agree: a triangle is written only when its three indices (taken three at a time
// from the start; a trailing partial triple is ignored) all name a vertex, and
// others are skipped without a word; normals, texture coordinates and colours
// count only when there is exactly one per vertex.

#include <cstddef>
#include <cstdint>

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

template <class Visit>
void for_each_valid_triangle(const TriangleMesh& mesh, Visit&& visit)
{
    const std::size_t vertex_count = mesh.positions.size();
    const std::size_t whole = mesh.triangle_count() * 3;
    const std::uint32_t* indices = mesh.indices.data();
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a < vertex_count && b < vertex_count && c < vertex_count) visit(a, b, c);
    }
}

std::uint64_t count_valid_triangles(const TriangleMesh& mesh) noexcept;

inline bool has_vertex_normals(const TriangleMesh& mesh) noexcept { return mesh.normals.size() == mesh.positions.size(); }
inline bool has_vertex_uvs(const TriangleMesh& mesh) noexcept { return mesh.uvs.size() == mesh.positions.size(); }
inline bool has_vertex_colors(const TriangleMesh& mesh) noexcept { return mesh.colors.size() == mesh.positions.size(); }

// A copy whose complete triangles list their second and third corner swapped,
// for documents whose axis convention mirrors handedness. Normals stay.
TriangleMesh winding_flipped_copy(const TriangleMesh& mesh);

}  // namespace morvalden
