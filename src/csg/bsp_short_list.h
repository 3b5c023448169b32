#pragma once
// The subtree that a BSP build grows from a short list of polygons, chosen
// and split by the rule of build_bsp_node (csg/bsp_tree.h).

#include <cstdint>
#include <vector>

#include "csg/bsp_tree.h"

namespace morvalden {

// A node's plane is the best of at most this many polygons of its list.
inline constexpr std::size_t kBspPlaneCandidates = 16;

// The longest list build_bsp_short_list takes: the classes it keeps grow
// with the square of the list.
inline constexpr std::size_t kMostBspShortList = 1024;

// Files the polygons into the subtree of `node`, which has no plane: the
// same planes, lists and nodes, made in the same order, as the build's own
// loop, whose stack takes a node's whole subtree before the nodes below it.
// A node at `depth_limit` or deeper keeps its whole list. Throws
// InternalError for more than kMostBspShortList polygons.
void build_bsp_short_list(BspTree& tree, std::uint32_t node, std::vector<CsgPolygon> polygons,
                          std::uint64_t depth_limit);

}  // namespace morvalden
