#pragma once
// What the scene writers read of a document: its node table, roots, placements,
// the meshes of its nodes and whether windings are reversed on the way out. The
// writers only read; the meshes stay owned by whoever hands them out.

#include <functional>
#include <span>

#include "core/mesh/triangle_mesh.h"
#include "document/scene/placements.h"
#include "document/scene/scene_node.h"

namespace morvalden {

struct SceneSource {
    std::span<const SceneNode> nodes;
    std::span<const NodeIndex> roots;
    std::span<const Placement> placements;  // in the order collect_placements gives them
    // The node's mesh, or null when it has none (an index out of range included).
    std::function<const TriangleMesh*(NodeIndex)> node_mesh;
    bool flip = false;  // every triangle written with its winding reversed
};

}  // namespace morvalden
