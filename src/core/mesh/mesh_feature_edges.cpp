#include "core/mesh/mesh_feature_edges.h"

#include <algorithm>
#include <limits>

#include "core/error.h"
#include "core/mesh/mesh_edge_table.h"
#include "core/mesh/mesh_vertex_merge.h"

namespace morvalden {

namespace {

struct FeatureEdge {
    Vec3 normal;  // unit normal of the first triangle that used the edge
    std::uint32_t uses = 0;
    bool crease = false;
};

}  // namespace

std::vector<Segment3> mesh_feature_edges(const TriangleMesh& mesh, double threshold)
{
    if (mesh.indices.size() < 3 || mesh.positions.empty()) return {};
    UndirectedEdgeTable lookup(mesh.indices.size());
    const MergedVertices merged = merge_coincident_vertices(mesh.positions);
    const std::vector<Vec3>& p = mesh.positions;

    // Kept in order of first use, so that the output order does not depend on the hash seed.
    std::vector<FeatureEdge> edges;
    edges.reserve(mesh.triangle_count() * 3);  // the worst case; pages never written cost nothing
    const std::size_t whole = mesh.triangle_count() * 3;
    for (std::size_t t = 0; t < whole; t += 3) {
        const std::uint32_t i[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
        for (std::uint32_t v : i) check_index(v, p.size(), "mesh position");
        const Vec3 n = cross(p[i[1]] - p[i[0]], p[i[2]] - p[i[0]]);
        const double l = length(n);
        if (!(l > 1e-30)) continue;
        const Vec3 u = n / l;
        const std::uint32_t m[3] = {merged.of_position[i[0]], merged.of_position[i[1]], merged.of_position[i[2]]};
        for (std::size_t j = 0; j < 3; ++j) {
            const std::uint32_t a = m[j], b = m[(j + 1) % 3];
            if (a == b) continue;
            const UndirectedEdgeTable::Use e = lookup.use(a, b);
            if (e.first) {
                edges.push_back({u, 1, false});
                continue;
            }
            FeatureEdge& edge = edges[e.edge];
            // A third use makes the edge non-manifold: it stays a feature whatever the normals.
            edge.crease = edge.uses >= 2 || edge.crease || threshold > dot(edge.normal, u);
            if (edge.uses != std::numeric_limits<std::uint32_t>::max()) ++edge.uses;
        }
    }

    const auto is_feature = [](const FeatureEdge& e) { return e.uses == 1 || e.crease; };
    std::vector<Segment3> segments;
    segments.reserve(static_cast<std::size_t>(std::count_if(edges.begin(), edges.end(), is_feature)));
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
        if (is_feature(edges[e])) {
            segments.push_back({merged.representative[lookup.low(e)], merged.representative[lookup.high(e)]});
        }
    }
    return segments;
}

}  // namespace morvalden
