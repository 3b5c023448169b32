#include "core/mesh/mesh_analysis.h"

#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh/mesh_edge_table.h"
#include "core/mesh/triangle_index_scan.h"
#include "core/processor_features.h"
#include "core/vec3_pair.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVALDEN_VEX_VOLUME 1
#include <immintrin.h>
#endif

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

double volume_term(const Vec3* p, const std::uint32_t* t, Vec3 c) noexcept
{
    return dot(p[t[0]] - c, cross(p[t[1]] - c, p[t[2]] - c)) / 6.0;
}

// The terms of the corners idx[0 .. whole), added one at a time in triangle
// order; every corner names a position.
double volume_sum_baseline(const Vec3* p, const std::uint32_t* idx, std::size_t whole, Vec3 c) noexcept
{
    double sum = 0.0;
    std::size_t i = 0;
    for (; i + 6 <= whole; i += 6) {
        const DoublePair terms = volume_terms(p, idx + i, c);
        sum += terms[0];
        sum += terms[1];
    }
    if (i < whole) sum += volume_term(p, idx + i, c);
    return sum;
}

#if defined(MORVALDEN_VEX_VOLUME)
using DoubleQuad = double __attribute__((vector_size(32)));

struct QuadPoints {
    DoubleQuad x, y, z;
};

// The points p[t[0]], p[t[3]], p[t[6]], p[t[9]] less the centre, a lane each:
// x and y of two points come in one read and are parted by an unpack.
[[gnu::target("avx")]] inline QuadPoints quad_less_centre(const Vec3* p, const std::uint32_t* t,
                                                          const QuadPoints& centre) noexcept
{
    const Vec3& p0 = p[t[0]];
    const Vec3& p1 = p[t[3]];
    const Vec3& p2 = p[t[6]];
    const Vec3& p3 = p[t[9]];
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&p0.x)), _mm_loadu_pd(&p2.x), 1);
    const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&p1.x)), _mm_loadu_pd(&p3.x), 1);
    const DoubleQuad x = _mm256_unpacklo_pd(even, odd);
    const DoubleQuad y = _mm256_unpackhi_pd(even, odd);
    const DoubleQuad z = {p0.z, p1.z, p2.z, p3.z};
    return {x - centre.x, y - centre.y, z - centre.z};
}

// The same terms four triangles at a time, one in each lane of a 256-bit
// register: each lane takes the scalar term's operations in their order,
// without contraction, and the sum still takes the terms one at a time in
// triangle order, so it has the baseline's bits for half the arithmetic.
[[gnu::target("avx")]] double volume_sum_vex(const Vec3* p, const std::uint32_t* idx, std::size_t whole,
                                               Vec3 c) noexcept
{
    const QuadPoints centre = {DoubleQuad{c.x, c.x, c.x, c.x}, DoubleQuad{c.y, c.y, c.y, c.y},
                               DoubleQuad{c.z, c.z, c.z, c.z}};
    const DoubleQuad six = {6.0, 6.0, 6.0, 6.0};
    double sum = 0.0;
    std::size_t i = 0;
    for (; i + 12 <= whole; i += 12) {
        const QuadPoints a = quad_less_centre(p, idx + i, centre);
        const QuadPoints b = quad_less_centre(p, idx + i + 1, centre);
        const QuadPoints d = quad_less_centre(p, idx + i + 2, centre);
        const DoubleQuad ex = b.y * d.z - b.z * d.y;
        const DoubleQuad ey = b.z * d.x - b.x * d.z;
        const DoubleQuad ez = b.x * d.y - b.y * d.x;
        const DoubleQuad terms = (a.x * ex + a.y * ey + a.z * ez) / six;
        sum += terms[0];
        sum += terms[1];
        sum += terms[2];
        sum += terms[3];
    }
    for (; i < whole; i += 3) sum += volume_term(p, idx + i, c);
    return sum;
}
#endif

}  // namespace

double mesh_volume(const TriangleMesh& mesh, KernelBuild build)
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
#if defined(MORVALDEN_VEX_VOLUME)
    if (build == KernelBuild::Fastest && processor_runs_avx()) return volume_sum_vex(p, idx, whole, c);
#endif
    (void)build;
    return volume_sum_baseline(p, idx, whole, c);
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
