#pragma once
// Assembly levels as document nodes: one "assembly" node per prefix of an
// assembly path, shared by every placement whose path starts the same way, so
// two parts of one sub-assembly hang under one node.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "step_reader/product_structure.h"
#include "step_reader/step_node_tables.h"

namespace morvalden {

// Key: the #ids of a path prefix, top first.
using AssemblyChainMap = std::map<std::vector<std::uint64_t>, NodeIndex>;

// The node of the whole path, creating the missing levels; none for an empty path.
std::optional<NodeIndex> assembly_parent_node(std::span<const RepresentationPathEntry> path, StepNodeTables& tables,
                                              AssemblyChainMap& chains);

}  // namespace morvalden
