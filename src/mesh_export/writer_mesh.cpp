/*
 * Counts the triangles that writers will emit and makes copies with reversed winding.
 */
#include "mesh_export/writer_mesh.h"

#include <utility>

namespace morvalden {

std::uint64_t count_valid_triangles(const TriangleMesh& mesh) noexcept
{
    std::uint64_t count = 0;
    for_each_valid_triangle(mesh, [&](std::uint32_t, std::uint32_t, std::uint32_t) { ++count; });
    return count;
}

TriangleMesh winding_flipped_copy(const TriangleMesh& mesh)
{
    TriangleMesh copy = mesh;
    // Rounded down to complete triples, so a trailing partial one is copied but not swapped.
    const std::size_t whole = copy.triangle_count() * 3;
    for (std::size_t i = 0; i < whole; i += 3) std::swap(copy.indices[i + 1], copy.indices[i + 2]);
    return copy;
}

}  // namespace morvalden
