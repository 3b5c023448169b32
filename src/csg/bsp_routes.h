#pragma once
// Routing polygons through a built BSP tree without visiting every node of a
// long run. A convex solid builds a chain as deep as its polygon count, and a
// polygon inside it is behind every plane of the chain; so every run of nodes
// linked by back children (and every run linked by front children, for an
// inverted tree) keeps a segment tree of the bounds of its planes, and a
// polygon skips at once the stretch of a run whose planes all have it wholly
// on the run's side. Nodes that the polygon may cross are visited as usual.

#include <cstdint>
#include <vector>

#include "csg/bsp_tree.h"
#include "csg/polygon_reach.h"

namespace morvalden {

class BspRoutes {
public:
    explicit BspRoutes(const BspTree& tree);

    // The first node from `node` on along its run of `side` children (kCsgFront
    // or kCsgBack) at which the polygon within `reach` may not lie wholly on
    // that side; kNoBspNode when it lies on that side at every node to the end
    // of the run, and then `last` is the run's last node.
    std::uint32_t skip(std::uint32_t node, unsigned side, const PolygonReach& reach, std::uint32_t& last) const;

    // Depth-first rank of every node, a node before its front subtree before
    // its back subtree: the order in which a clip emits what the nodes keep.
    const std::vector<std::uint32_t>& rank() const noexcept { return rank_; }

private:
    struct Bound {
        Vec3 nlo, nhi;  // box of the normals
        double wlo = 0.0, whi = 0.0;  // range of the offsets from `origin_`
        bool empty = true;
        bool blocked = false;  // holds a node without a plane
    };
    struct Run {
        std::uint32_t first = 0;   // into runs_nodes_
        std::uint32_t length = 0;
        std::uint32_t tree = 0;    // into bounds_, 0 for a short run (walked node by node)
        std::uint32_t leaves = 0;  // power of two
    };
    struct Side {
        std::vector<std::uint32_t> run_of, index_of;  // by node
        std::vector<Run> runs;
        std::vector<std::uint32_t> nodes;
    };

    void index_side(const BspTree& tree, unsigned side, Side& out);
    std::int64_t first_stop(const Run& run, unsigned side, std::uint32_t from, Vec3 c, double radius,
                            double slack) const;

    const BspTree& tree_;
    Vec3 origin_;
    double scale_ = 0.0;
    Side sides_[2];  // front runs, back runs
    std::vector<Bound> bounds_;
    std::vector<std::uint32_t> rank_;
};

}  // namespace morvalden
