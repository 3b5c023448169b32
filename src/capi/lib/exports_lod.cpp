// Levels of detail of a node's mesh.

#include "capi/document/derived_geometry.h"
#include "capi/document/node_geometry.h"
#include "capi/lib/boundary.h"
#include "capi/lib/host_records.h"

using namespace morvalden;

extern "C" {

// Offers a node's mesh at several levels, where 0 is the full mesh and level n is entry n - 1 of
// the node's level list. A level's record borrows the full mesh's vertex data and swaps only the
// index list. The count reported here is a constant, while a node's own list can be shorter, so
// both lookups check that list too.
uint32_t morvalden_lod_levels(void) { return kLodLevelCount; }

MorvaldenMesh morvalden_node_mesh_lod(const MorvaldenDocument* doc, uint32_t node, uint32_t level)
{
    if (level == 0) return morvalden_node_mesh(doc, node);
    return node_answer<MorvaldenMesh>("node_mesh_lod", doc, node, [level](const Document& d, NodeIndex i) -> MorvaldenMesh {
        const HostMesh& mesh = host_node_mesh(d, i);
        if (mesh.positions.empty()) return {};
        const std::vector<LodLevel>& levels = host_node_lod_levels(d, i);
        // Level 3 reads entry 2, so it needs at least three entries; a level past the end gives an
        // empty record.
        if (level > levels.size()) return {};
        const std::vector<std::uint32_t>& indices = levels[level - 1].indices;
        MorvaldenMesh record = mesh_record(mesh);
        record.indices = data_or_null(indices);
        record.index_count = static_cast<std::uint32_t>(indices.size());
        return record;
    });
}

float morvalden_node_lod_error(const MorvaldenDocument* doc, uint32_t node, uint32_t level)
{
    if (level == 0 || level > kLodLevelCount) return 0.0f;
    return node_answer<float>("node_lod_error", doc, node, [level](const Document& d, NodeIndex i) -> float {
        const std::vector<LodLevel>& levels = host_node_lod_levels(d, i);
        if (level > levels.size()) return 0.0f;
        return static_cast<float>(levels[level - 1].error);
    });
}

}  // extern "C"
