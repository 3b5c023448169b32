#pragma once
// What the document derives from a node's mesh for the host: the levels of
// detail over the node's own vertex arrays, and the collision shapes. Every
// function takes a resolved node (resolve_node).

#include <cstdint>
#include <vector>

#include "capi/document/document.h"

namespace morvalden {

// Levels of detail besides the full mesh.
inline constexpr std::uint32_t kLodLevelCount = 3;

// The node's levels, built once from the very mesh the host's mesh cell holds,
// so their indices always name the vertex arrays handed out with them, also
// after the model forgot and remade its meshes. Fills the mesh cell when it is
// empty. No levels for a node without a mesh.
const std::vector<LodLevel>& host_node_lod_levels(const Document& doc, NodeIndex node);

// The node's collision shape for a budget (0 means 255), built on first request
// from the model's mesh of the node and kept until the document closes; null
// while the node has no mesh.
const CollisionEntry* host_node_collision(const Document& doc, NodeIndex node, std::uint32_t budget);

}  // namespace morvalden
