#pragma once
// The per-node lists a read fills in step with the node table: one entry per
// node, empty where the node has nothing of that kind.

#include <cstddef>
#include <optional>
#include <vector>

#include "document/scene/scene_node.h"
#include "document/scene/scene_types.h"
#include "document/scene_model/scene_model.h"

namespace morvalden {

struct StepNodeTables {
    std::vector<SceneNode> nodes;
    std::vector<NodeIndex> roots;
    std::vector<NodeBuilder> builders;
    std::vector<ThreadedNodeBuilder> threaded_builders;
    std::vector<IsocurveBuilder> isocurves;
    std::vector<SurfaceProvider> surfaces;
    std::vector<TriangleEstimator> estimators;
    std::vector<BrepProvider> breps;
    std::vector<std::optional<BezierList>> curves;
    std::vector<double> meshing_costs;

    // Appends the node with its key set to its index, links it under `parent`
    // (an earlier node) or to the roots, and gives every per-node list an
    // empty entry for it.
    NodeIndex push_node(SceneNode node, std::optional<NodeIndex> parent);

    // Makes room in every per-node list for `count` nodes at once, so that a
    // read pushing its nodes one at a time does not regrow eleven lists.
    void reserve(std::size_t count);
};

}  // namespace morvalden
