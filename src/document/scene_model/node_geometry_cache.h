#pragma once
// The once-filled cells a shared model record keeps per node. A cell holding an
// empty optional, or a null pointer, records that the node has no such
// geometry. The mesh and its edges are held through shared pointers: a
// reader's builder may hand the same result to every node that shows it.

#include <cstddef>
#include <memory>
#include <optional>

#include "core/bounds.h"
#include "core/mesh/triangle_mesh.h"
#include "core/once_cell.h"
#include "document/scene/scene_types.h"

namespace morvalden {

struct NodeGeometryCache {
    OnceCell<std::optional<Box3>> bounds;
    OnceCell<std::shared_ptr<const BezierList>> edge_beziers;
    OnceCell<std::shared_ptr<const PolylineList>> edge_polylines;
    OnceCell<std::optional<BezierList>> isocurve_beziers;
    OnceCell<std::optional<GpuFaceList>> surfaces;
    OnceCell<std::shared_ptr<const TriangleMesh>> mesh;

    // Everything but the bounds: what forgetting a node's tessellation drops.
    void forget_tessellation() noexcept
    {
        mesh.reset();
        edge_beziers.reset();
        edge_polylines.reset();
        isocurve_beziers.reset();
        surfaces.reset();
    }
};

// A fixed number of caches in one block; cells never move, so borrowed values
// stay put while the record itself is moved.
class NodeGeometryCaches {
public:
    NodeGeometryCaches() = default;
    explicit NodeGeometryCaches(std::size_t count)
        : count_(count), cells_(count ? std::make_unique<NodeGeometryCache[]>(count) : nullptr)
    {
    }
    std::size_t size() const noexcept { return count_; }
    NodeGeometryCache& operator[](std::size_t i) const noexcept { return cells_[i]; }

private:
    std::size_t count_ = 0;
    std::unique_ptr<NodeGeometryCache[]> cells_;
};

}  // namespace morvalden
