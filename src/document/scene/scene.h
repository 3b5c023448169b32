#pragma once
// The model interface: every format reader hands the document one Scene that
// answers geometry questions about its nodes. Nodes are addressed by their index
// in the node table; an index at or beyond the model's node count is answered
// with none (a null pointer, an empty optional, false or an empty text).
//
// Borrowed results stay valid until the model drops that node's cache (the
// forget operations) or is destroyed. All const operations may run on several
// threads at once; forget_meshes and forget_node need exclusive access.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/bounds.h"
#include "core/mesh/triangle_mesh.h"
#include "core/work_pool.h"
#include "document/scene/scene_types.h"

namespace morvalden {

class Scene {
public:
    virtual ~Scene() = default;

    virtual const TriangleMesh* node_mesh(NodeIndex node) const = 0;
    // node_mesh, where meshing the node may share its work among the pool's
    // threads (the calling one included); the mesh is the same.
    virtual const TriangleMesh* node_mesh_in_pool(NodeIndex node, WorkPool& pool) const
    {
        (void)pool;
        return node_mesh(node);
    }
    // The node's own curves (curve nodes).
    virtual const BezierList* curve_beziers(NodeIndex node) const = 0;
    virtual const BezierList* edge_beziers(NodeIndex node) const = 0;
    virtual const PolylineList* edge_polylines(NodeIndex node) const = 0;
    virtual const BezierList* isocurve_beziers(NodeIndex node) const = 0;
    // Point objects and point clouds.
    virtual const std::vector<Vec3>* points(NodeIndex node) const = 0;
    // Drops the cached tessellation of every node.
    virtual void forget_meshes() = 0;
    // True when the node's mesh has been computed and exists; never meshes.
    virtual bool is_meshed(NodeIndex node) const = 0;
    virtual void forget_node(NodeIndex node) = 0;
    // Triangles that meshing the node gives or would give.
    virtual std::optional<std::uint64_t> triangle_estimate(NodeIndex node) const = 0;
    // A quick relative guess of the work meshing the node takes, by which a
    // bulk run starts the costly nodes first; 0 when not known. Never meshes.
    virtual double meshing_cost(NodeIndex node) const
    {
        (void)node;
        return 0.0;
    }
    virtual const GpuFaceList* surfaces(NodeIndex node) const = 0;
    // The node's B-rep, shared with the model (handed out in the file's coordinates).
    virtual std::shared_ptr<const TrimmedBrep> brep(NodeIndex node) const = 0;
    virtual const Box3* bounds(NodeIndex node) const = 0;
    // A coarse mesh of the node's surfaces, n cells per face side; built on every call.
    virtual std::optional<TriangleMesh> surface_proxy_mesh(NodeIndex node, std::uint32_t cells_per_side) const = 0;
    // What produced the node's geometry ("brep", "csg", "curve", ...); borrowed from the model.
    virtual std::string_view generator(NodeIndex node) const = 0;
    virtual std::vector<std::string> geometry_diagnostics() const = 0;
};

}  // namespace morvalden
