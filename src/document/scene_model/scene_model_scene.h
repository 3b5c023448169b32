#pragma once
// The default scene operations of the shared model record: every answer comes
// from a once-filled per-node cell, filled from the reader's providers on the
// first request. A model that embeds the record (the STEP model) forwards to an
// instance of this class.

#include <memory>

#include "document/scene/scene.h"
#include "document/scene_model/scene_model.h"

namespace morvalden {

// Readers whose documents add to the shared record's answers derive from it
// and override only what they add.
class SceneModelScene : public Scene {
public:
    explicit SceneModelScene(SceneModel model) : model_(std::move(model)) {}

    const SceneModel& model() const noexcept { return model_; }

    const TriangleMesh* node_mesh(NodeIndex node) const override;
    const TriangleMesh* node_mesh_in_pool(NodeIndex node, WorkPool& pool) const override;
    const BezierList* curve_beziers(NodeIndex node) const override;
    const BezierList* edge_beziers(NodeIndex node) const override;
    const PolylineList* edge_polylines(NodeIndex node) const override;
    const BezierList* isocurve_beziers(NodeIndex node) const override;
    const std::vector<Vec3>* points(NodeIndex node) const override;
    void forget_meshes() override;
    bool is_meshed(NodeIndex node) const override;
    void forget_node(NodeIndex node) override;
    std::optional<std::uint64_t> triangle_estimate(NodeIndex node) const override;
    double meshing_cost(NodeIndex node) const override;
    const GpuFaceList* surfaces(NodeIndex node) const override;
    std::shared_ptr<const TrimmedBrep> brep(NodeIndex node) const override;
    const Box3* bounds(NodeIndex node) const override;
    std::optional<TriangleMesh> surface_proxy_mesh(NodeIndex node, std::uint32_t cells_per_side) const override;
    std::string_view generator(NodeIndex node) const override;
    std::vector<std::string> geometry_diagnostics() const override;

private:
    bool has_node(NodeIndex node) const noexcept { return node < model_.caches.size(); }
    // The mesh cell, filled if needed; null when the node has no mesh.
    const TriangleMesh* filled_mesh(NodeIndex node, WorkPool* pool = nullptr) const;
    std::shared_ptr<const TriangleMesh> build_mesh(NodeIndex node, WorkPool* pool) const;
    std::optional<Box3> build_bounds(NodeIndex node) const;

    SceneModel model_;
};

inline std::unique_ptr<Scene> make_scene(SceneModel model)
{
    return std::make_unique<SceneModelScene>(std::move(model));
}

}  // namespace morvalden
