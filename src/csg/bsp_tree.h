#pragma once
// Binary space partitioning trees of CSG polygons. Every node splits space by
// a plane and keeps the polygons lying in it; the polygons in front of it go
// to the front subtree, those behind to the back subtree. A convex solid gives
// a chain as deep as its polygon count, so the nodes live in one flat array,
// linked by index, and every walk keeps its own stack: no operation recurses
// and dropping a tree frees one array, however deep it is.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/bounds.h"
#include "csg/csg_polygon.h"

namespace morvalden {

inline constexpr std::uint32_t kNoBspNode = std::numeric_limits<std::uint32_t>::max();

struct BspNode {
    std::optional<CsgPlane> plane;     // absent until the node first receives polygons
    std::vector<CsgPolygon> polygons;  // lying in the plane, either way round
    std::uint32_t front = kNoBspNode;
    std::uint32_t back = kNoBspNode;
    std::uint32_t depth = 0;  // the root is at 0
};

// One tree: nodes[0] is the root, every other node is reachable from it.
struct BspTree {
    std::vector<BspNode> nodes{BspNode{}};
};

// Files the polygons into the subtree of `node`, choosing a plane for every
// node that has none and creating children as needed; an existing plane or
// child stays, so building into a built tree refines it. A node's plane is
// the best of at most 16 polygons of its list spread evenly over it, scored
// |front - back| + 8 spanning (the earlier one on equal scores), taken in
// turn: the first with no polygon in front of it and none across it wins at
// once, as a convex solid's every plane would (it builds a chain however its
// planes are ordered, and the other candidates need not be counted).
//
// Each node of a path takes a plane that no ancestor has, so a path is never
// longer than the planes at hand. Only coordinates so large that rounding
// exceeds the plane tolerance can break that; a node deeper than the tree's
// node count plus the list length plus 64 therefore keeps its whole list, so
// that such input still ends.
void build_bsp_node(BspTree& tree, std::uint32_t node, std::vector<CsgPolygon> polygons);

// Appends a child to `parent` on `side` (kCsgFront or kCsgBack), one level
// deeper, and returns its index.
std::uint32_t add_bsp_child(BspTree& tree, std::uint32_t parent, unsigned side);

// The parts of the polygons outside the solid of the subtree of `node`, in the
// order: what its front side keeps, then what its back side keeps. A node
// without a plane keeps everything; a missing back child discards. A polygon
// cut into parts that are all kept comes out whole, in place of its first
// part.
std::vector<CsgPolygon> clip_polygons(const BspTree& tree, std::uint32_t node, std::vector<CsgPolygon> polygons);

// Turns the solid inside out: polygons and planes reversed, front and back swapped.
void invert_bsp_tree(BspTree& tree);

// Replaces every node's polygons by their parts outside `other`.
void clip_bsp_to(BspTree& tree, const BspTree& other);

// What a tree does with the space beyond a box: a closed solid's tree lies in
// the box of its polygons and keeps what is beyond it; turned inside out, it
// discards that.
struct SolidOutside {
    Box3 box;
    bool keeps = true;
};

// By node, a mark a polygon: whether clipping it met a plane of the other
// tree that it, or a part of it, lies in.
using BspPlaneMarks = std::vector<std::vector<std::uint8_t>>;

// The same, where `other` is known to do as `outside` says beyond its box:
// a polygon whose corners all lie beyond the plane tolerance on one side of
// the box is kept whole, ahead of the rest of its node's list, or dropped,
// without being routed. With `marks`, the clip leaves its marks there; with
// `only_marked` too, it takes the marks of the last clip of the tree by
// `other` (the lists unchanged since, or turned around) and routes only the
// polygons marked: the others, which met no plane they lie in, would take
// the same routes as before, whichever way they face, and be kept again.
void clip_bsp_to(BspTree& tree, const BspTree& other, const SolidOutside& outside, BspPlaneMarks* marks = nullptr,
                 bool only_marked = false);

// Copies of all polygons: a node's own, then its back subtree, then its front subtree.
std::vector<CsgPolygon> all_polygons(const BspTree& tree);
// The same polygons, in the same order, moved out of the tree.
std::vector<CsgPolygon> take_all_polygons(BspTree& tree);

// The number of nodes on the longest path from the root (1 for a lone root).
std::uint32_t bsp_tree_depth(const BspTree& tree) noexcept;

}  // namespace morvalden
