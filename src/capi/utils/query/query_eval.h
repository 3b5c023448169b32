#pragma once
// Evaluating a parsed node query over a document's node table. Relations are
// answered from one table per relation, filled for every node before the
// per-node tests run, so the whole evaluation is linear in the number of
// nodes: every walk over parent links is memoised or stops at a node already
// seen, and broken links (an index outside the table, a cycle) are handled
// without following them forever.

#include <cstdint>
#include <span>
#include <vector>

#include "capi/utils/query/query.h"
#include "document/scene/scene_node.h"

namespace morvalden {

// The indices of the nodes the query selects, ascending.
std::vector<NodeIndex> evaluate_query(const Query& query, std::span<const SceneNode> nodes);

// The number of ancestors of every node: parent links followed until a node
// without a parent, a parent outside the table (that step counts), or n steps.
std::vector<std::uint64_t> node_depths(std::span<const SceneNode> nodes);

}  // namespace morvalden
