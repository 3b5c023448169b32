#include "core/mesh/mesh_analysis.h"

#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh/mesh_edge_table.h"

namespace morvalden {

namespace {

// Two lanes of doubles: each lane rounds exactly as the scalar code does (no
// contraction), so a pair of triangles costs one division instead of two.
using Lanes = double __attribute__((vector_size(16)));

// (a - c) . ((b - c) x (d - c)) / 6 for two triangles at once, in the operation
// order of dot and cross in core/vec.h.
Lanes volume_terms(const Vec3* p, const std::uint32_t* t, Vec3 c) noexcept
{
    const Vec3 a0 = p[t[0]], b0 = p[t[1]], d0 = p[t[2]];
    const Vec3 a1 = p[t[3]], b1 = p[t[4]], d1 = p[t[5]];
    const Lanes cx = {c.x, c.x}, cy = {c.y, c.y}, cz = {c.z, c.z};
    const Lanes ax = Lanes{a0.x, a1.x} - cx, ay = Lanes{a0.y, a1.y} - cy, az = Lanes{a0.z, a1.z} - cz;
    const Lanes bx = Lanes{b0.x, b1.x} - cx, by = Lanes{b0.y, b1.y} - cy, bz = Lanes{b0.z, b1.z} - cz;
    const Lanes dx = Lanes{d0.x, d1.x} - cx, dy = Lanes{d0.y, d1.y} - cy, dz = Lanes{d0.z, d1.z} - cz;
    const Lanes ex = by * dz - bz * dy, ey = bz * dx - bx * dz, ez = bx * dy - by * dx;
    const Lanes six = {6.0, 6.0};
    return (ax * ex + ay * ey + az * ez) / six;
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
    // One test per triangle; the checked read of a bad one gives the error.
    const auto check = [&](std::size_t i) {
        if ((idx[i] >= n) | (idx[i + 1] >= n) | (idx[i + 2] >= n)) [[unlikely]] {
            (void)triangle_corner_positions(mesh, i / 3);
        }
    };
    // The terms are added one at a time, in triangle order.
    double sum = 0.0;
    std::size_t i = 0;
    for (; i + 6 <= whole; i += 6) {
        check(i);
        check(i + 3);
        const Lanes terms = volume_terms(p, idx + i, c);
        sum += terms[0];
        sum += terms[1];
    }
    if (i < whole) {
        check(i);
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
