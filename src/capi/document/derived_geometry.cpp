/*
 * Builds levels of detail and collision shapes on request and keeps them in the node's host cells.
 * The levels start from the host's own float mesh, while the collision shape starts from the
 * scene's mesh, so the two can have different sources.
 */
#include "capi/document/derived_geometry.h"

#include "capi/document/node_geometry.h"

namespace morvalden {
namespace {

// The host's mesh widened back to doubles: positions and complete triangles,
// which is all the simplifier reads.
TriangleMesh mesh_of_host_cell(const HostMesh& host)
{
    TriangleMesh mesh;
    mesh.positions.reserve(host.positions.size() / 3);
    // Only whole triples are read: 7 floats give two points and the last float is left out.
    for (std::size_t i = 0; i + 3 <= host.positions.size(); i += 3) {
        mesh.positions.push_back({host.positions[i], host.positions[i + 1], host.positions[i + 2]});
    }
    mesh.indices = host.indices;
    return mesh;
}

}  // namespace

const std::vector<LodLevel>& host_node_lod_levels(const Document& doc, NodeIndex node)
{
    return doc.host_cells.at(node).lod_levels.get_or_fill([&] {
        const HostMesh& host = host_node_mesh(doc, node);
        if (host.positions.empty()) return std::vector<LodLevel>{};
        return build_lod_chain(mesh_of_host_cell(host), kLodLevelCount);
    });
}

const CollisionEntry* host_node_collision(const Document& doc, NodeIndex node, std::uint32_t budget)
{
    // Replaced before the lookup, so that requests for 0 and for 255 share one entry.
    if (budget == 0) budget = 255;
    return doc.host_cells.at(node).collision.get_or_build(budget, [&]() -> std::optional<CollisionEntry> {
        const TriangleMesh* mesh = doc.scene->node_mesh(node);
        // Returning nothing stores no entry, so a later request tries again once the node has a
        // mesh.
        if (!mesh) return std::nullopt;
        CollisionEntry entry{build_collision_shape(*mesh, budget), {}};
        entry.hull_vertices.reserve(entry.shape.hull_vertices.size() * 3);
        for (const Vec3 v : entry.shape.hull_vertices) {
            entry.hull_vertices.insert(entry.hull_vertices.end(),
                                       {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
        }
        return entry;
    });
}

}  // namespace morvalden
