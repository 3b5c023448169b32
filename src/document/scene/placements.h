#pragma once
// The flat list of every placed piece of geometry of a node tree, with instances
// expanded under their transforms: what a host draws or a scene writer exports.

#include <cstdint>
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

// Per node, 1 when some node above it in the tree (through children lists) has
// geometry. A drawing holds each surface once, so such a node's own mesh (a
// face's stored triangulation inside a meshed solid, say) is left out of it,
// though the host may still ask for that mesh by node.
std::vector<std::uint8_t> nodes_below_geometry(std::span<const SceneNode> nodes);

// Depth-first in table order. A node below a node with geometry
// (nodes_below_geometry) is not placed, nor is anything an instance there
// reaches. A geometry node that is an instance target, or lies
// below one, is placed once per instance that reaches it (with the outermost
// instance as select node), never on its own; only a target and its direct
// children are placed, plus what instances among them expand to. Plain nodes
// keep their own transform. With a non-empty root list only nodes reachable from
// the roots count. Indices out of range are skipped; an instance whose target is
// already being expanded above it (a cycle in the file) expands to nothing more.
std::vector<Placement> collect_placements(std::span<const SceneNode> nodes, std::span<const NodeIndex> roots);

}  // namespace morvalden
