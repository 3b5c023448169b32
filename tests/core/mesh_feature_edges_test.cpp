#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "core/mesh/mesh_feature_edges.h"
#include "core/mesh/mesh_vertex_merge.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

// The rule written out plainly: every use of an undirected edge between two
// merged vertices, in triangle and side order; the first use's normal meets
// the second's; a third use makes a feature; edges reported by first use.
std::vector<Segment3> plain_feature_edges(const TriangleMesh& mesh, double threshold)
{
    if (mesh.indices.size() < 3 || mesh.positions.empty()) return {};
    const MergedVertices merged = merge_coincident_vertices(mesh.positions);
    struct Edge {
        Vec3 normal;
        int uses = 0;
        bool crease = false;
        std::size_t order = 0;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, Edge> edges;
    const std::vector<Vec3>& p = mesh.positions;
    for (std::size_t t = 0; t + 3 <= mesh.indices.size(); t += 3) {
        const std::uint32_t i[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
        const Vec3 n = cross(p[i[1]] - p[i[0]], p[i[2]] - p[i[0]]);
        const double l = length(n);
        if (!(l > 1e-30)) continue;
        const Vec3 u = n / l;
        for (int j = 0; j < 3; ++j) {
            const std::uint32_t a = merged.of_position[i[j]], b = merged.of_position[i[(j + 1) % 3]];
            if (a == b) continue;
            const auto key = std::minmax(a, b);
            const auto [it, fresh] = edges.try_emplace({key.first, key.second});
            Edge& e = it->second;
            if (fresh) {
                e = {u, 1, false, edges.size()};
                continue;
            }
            if (e.uses == 2) e.crease = true;
            if (e.uses == 1 && threshold > dot(e.normal, u)) e.crease = true;
            ++e.uses;
        }
    }
    std::map<std::size_t, Segment3> by_order;
    for (const auto& [key, e] : edges) {
        if (e.uses == 1 || e.crease)
            by_order[e.order] = {merged.representative[key.first], merged.representative[key.second]};
    }
    std::vector<Segment3> out;
    for (const auto& [order, s] : by_order) out.push_back(s);
    return out;
}

bool same_segments(const std::vector<Segment3>& a, const std::vector<Segment3>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (!same_bits(a[k][0], b[k][0]) || !same_bits(a[k][1], b[k][1])) return false;
    }
    return true;
}

// Random meshes over a small lattice of points, many of them repeated (as
// faces tessellated apart repeat their shared edges' points), with
// degenerate triangles, triangles naming one vertex twice, edges of one,
// two and more triangles, and creases of every angle.
TriangleMesh random_mesh(std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> coordinate(0, 3);
    std::uniform_int_distribution<int> vertex_count(3, 40);
    TriangleMesh m;
    const int vertices = vertex_count(rng);
    for (int v = 0; v < vertices; ++v) {
        m.positions.push_back({coordinate(rng) * 0.5, coordinate(rng) * 0.5, coordinate(rng) * 0.25});
    }
    std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(vertices - 1));
    std::uniform_int_distribution<int> triangle_count(1, 60);
    const int triangles = triangle_count(rng);
    for (int t = 0; t < triangles; ++t) {
        for (int k = 0; k < 3; ++k) m.indices.push_back(pick(rng));
    }
    return m;
}

TEST(MeshFeatureEdges, MatchesThePlainRuleOnRandomMeshes)
{
    std::mt19937_64 rng(47);
    for (int round = 0; round < 3000; ++round) {
        const TriangleMesh m = random_mesh(rng);
        for (const double threshold : {0.766, -2.0, 2.0, std::numeric_limits<double>::quiet_NaN()}) {
            ASSERT_TRUE(same_segments(mesh_feature_edges(m, threshold), plain_feature_edges(m, threshold)))
                << "round " << round << " threshold " << threshold;
        }
    }
}

TEST(MeshFeatureEdges, TrailingCornersAreNoTriangle)
{
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2, 0, 1};
    EXPECT_TRUE(same_segments(mesh_feature_edges(m, 0.766), plain_feature_edges(m, 0.766)));
    EXPECT_EQ(mesh_feature_edges(m, 0.766).size(), 3u);
}

}  // namespace
}  // namespace morvalden
