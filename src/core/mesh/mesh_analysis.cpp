#include "core/mesh/mesh_analysis.h"

#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh/mesh_edge_table.h"
#include "core/mesh/triangle_index_scan.h"
#include "core/vec3_pair.h"

namespace morvalden {

namespace {

// (a - c) . ((b - c) x (d - c)) / 6 for two triangles at once, in the
// operation order of the scalar term: a pair costs one division instead of
// two.
DoublePair volume_terms(const Vec3* p, const std::uint32_t* t, Vec3 c) noexcept
{
    const Vec3Pair centre = pair_of(c, c);
    const Vec3Pair a = pair_of(p[t[0]], p[t[3]]) - centre;
    const Vec3Pair b = pair_of(p[t[1]], p[t[4]]) - centre;
    const Vec3Pair d = pair_of(p[t[2]], p[t[5]]) - centre;
    const DoublePair six = {6.0, 6.0};
    return dot(a, cross(b, d)) / six;
}

}  // namespace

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
    // The checked read of the first bad triangle gives the error.
    if (!triangle_indices_below({idx, whole}, n)) [[unlikely]] {
        for (std::size_t i = 0; i < whole; i += 3) (void)triangle_corner_positions(mesh, i / 3);
    }
    // The terms are added one at a time, in triangle order.
    double sum = 0.0;
    std::size_t i = 0;
    for (; i + 6 <= whole; i += 6) {
        const DoublePair terms = volume_terms(p, idx + i, c);
        sum += terms[0];
        sum += terms[1];
    }
    if (i < whole) {
        sum += dot(p[idx[i]] - c, cross(p[idx[i + 1]] - c, p[idx[i + 2]] - c)) / 6.0;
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
