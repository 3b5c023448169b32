#pragma once
// The per-node cache of the converting scene: a map from node index to an entry
// of once-filled cells, behind one lock that is held only to find, insert or
// remove an entry. Entries are allocated one by one and never move, so a
// reference stays valid until its node is forgotten; the cells are filled
// outside the lock, so worker threads convert different nodes in parallel and
// two requests for one node share one conversion.

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/bounds.h"
#include "core/mesh/triangle_mesh.h"
#include "core/once_cell.h"
#include "document/scene/scene_types.h"

namespace morvalden {

struct ConvertedNodeCache {
    OnceCell<std::optional<Box3>> bounds;
    OnceCell<std::optional<BezierList>> curve_beziers;
    OnceCell<std::optional<BezierList>> edge_beziers;
    OnceCell<std::optional<PolylineList>> edge_polylines;
    OnceCell<std::optional<BezierList>> isocurve_beziers;
    OnceCell<std::optional<std::vector<Vec3>>> points;
    OnceCell<std::optional<TriangleMesh>> mesh;
};

class ConvertedCache {
public:
    // The node's entry, created with every cell unset on first use.
    ConvertedNodeCache& converted_entry_for(NodeIndex node);
    // Frees the node's entry (exclusive access to the scene: no borrower remains).
    void remove(NodeIndex node);
    void clear();

private:
    std::mutex lock_;
    std::unordered_map<NodeIndex, std::unique_ptr<ConvertedNodeCache>> entries_;
};

}  // namespace morvalden
