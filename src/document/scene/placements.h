#pragma once
// The flat list of every placed piece of geometry of a node tree, with instances
// expanded under their transforms: what a host draws or a scene writer exports.

#include <span>
#include <vector>

#include "document/scene/scene_node.h"
#include "core/transform.h"

namespace morvalden {

struct Placement {
    Transform transform;  // maps the geometry node's mesh into the model's space
    NodeIndex geometry = 0;  // the node whose geometry is drawn
    NodeIndex select = 0;    // the node a pick of this placement selects

    friend bool operator==(const Placement&, const Placement&) = default;
};

// Depth-first in table order. A geometry node that is an instance target, or lies
// below one, is placed once per instance that reaches it (with the outermost
// instance as select node), never on its own; only a target and its direct
// children are placed, plus what instances among them expand to. Plain nodes
// keep their own transform. With a non-empty root list only nodes reachable from
// the roots count. Indices out of range are skipped; an instance whose target is
// already being expanded above it (a cycle in the file) expands to nothing more.
std::vector<Placement> collect_placements(std::span<const SceneNode> nodes, std::span<const NodeIndex> roots);

}  // namespace morvalden
