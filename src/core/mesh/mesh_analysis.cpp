#include "core/mesh/mesh_analysis.h"

#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh/mesh_edge_table.h"

namespace morvalden {

double mesh_volume(const TriangleMesh& mesh)
{
    if (mesh.indices.size() < 3) return 0.0;
    // Measured about the box centre, which keeps the terms small for a mesh far
    // from the origin.
    const Vec3 c = box_of(mesh.positions).centre();
    const Vec3* p = mesh.positions.data();
    const std::size_t n = mesh.positions.size();
    const std::uint32_t* idx = mesh.indices.data();
    const std::size_t whole = mesh.triangle_count() * 3;
    double sum = 0.0;
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t i0 = idx[i], i1 = idx[i + 1], i2 = idx[i + 2];
        // One test for the three corners; the checked read gives the error.
        if ((i0 >= n) | (i1 >= n) | (i2 >= n)) [[unlikely]] (void)triangle_corner_positions(mesh, i / 3);
        sum += dot(p[i0] - c, cross(p[i1] - c, p[i2] - c)) / 6.0;
    }
    return sum;
}

std::uint64_t count_unbalanced_edges(const TriangleMesh& mesh)
{
    UndirectedEdgeTable edges(mesh.indices.size());
    std::vector<std::int64_t> balance;
    const std::size_t whole = mesh.triangle_count() * 3;
    for (std::size_t t = 0; t < whole; t += 3) {
        for (std::size_t j = 0; j < 3; ++j) {
            const std::uint32_t a = mesh.indices[t + j];
            const std::uint32_t b = mesh.indices[t + (j + 1) % 3];
            const UndirectedEdgeTable::Use e = edges.use(a, b);
            if (e.first) balance.push_back(0);
            balance[e.edge] += a < b ? 1 : -1;
        }
    }
    std::uint64_t unbalanced = 0;
    for (std::int64_t b : balance) unbalanced += b != 0 ? 1 : 0;
    return unbalanced;
}

}  // namespace morvalden
