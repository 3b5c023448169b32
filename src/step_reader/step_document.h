#pragma once
// The STEP model behind the document layer's Scene: the shared model record's
// answers, fed by the item sources of the read, plus what only STEP documents
// have: the counters of faces that gave no triangles, and a forget that also
// empties the items' shared results so that a host can free the memory.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/scene/scene.h"
#include "document/scene_model/scene_model_scene.h"
#include "step_reader/item_tasks.h"

namespace morvalden {

class StepDocument final : public Scene {
public:
    StepDocument(SceneModel model, std::shared_ptr<FaceCounters> counters,
                 std::vector<std::shared_ptr<ItemCells>> items);

    const TriangleMesh* node_mesh(NodeIndex n) const override { return inner_.node_mesh(n); }
    const TriangleMesh* node_mesh_on_threads(NodeIndex n, unsigned threads) const override
    {
        return inner_.node_mesh_on_threads(n, threads);
    }
    const BezierList* curve_beziers(NodeIndex n) const override { return inner_.curve_beziers(n); }
    const BezierList* edge_beziers(NodeIndex n) const override { return inner_.edge_beziers(n); }
    const PolylineList* edge_polylines(NodeIndex n) const override { return inner_.edge_polylines(n); }
    const BezierList* isocurve_beziers(NodeIndex n) const override { return inner_.isocurve_beziers(n); }
    const std::vector<Vec3>* points(NodeIndex) const override { return nullptr; }
    // Every node's cached geometry and every item's shared results; the next
    // request converts again (the face counters do not count an item twice).
    void forget_meshes() override;
    bool is_meshed(NodeIndex n) const override { return inner_.is_meshed(n); }
    void forget_node(NodeIndex n) override { inner_.forget_node(n); }
    std::optional<std::uint64_t> triangle_estimate(NodeIndex n) const override { return inner_.triangle_estimate(n); }
    const GpuFaceList* surfaces(NodeIndex n) const override { return inner_.surfaces(n); }
    std::shared_ptr<const TrimmedBrep> brep(NodeIndex n) const override { return inner_.brep(n); }
    const Box3* bounds(NodeIndex n) const override { return inner_.bounds(n); }
    std::optional<TriangleMesh> surface_proxy_mesh(NodeIndex n, std::uint32_t cells) const override
    {
        return inner_.surface_proxy_mesh(n, cells);
    }
    std::string_view generator(NodeIndex n) const override { return inner_.generator(n); }
    std::vector<std::string> geometry_diagnostics() const override;

    // Conversions of item meshes run so far, over all items (for tests and benchmarks).
    std::uint64_t mesh_conversions() const noexcept;
    std::size_t item_count() const noexcept { return items_.size(); }

private:
    SceneModelScene inner_;
    std::shared_ptr<FaceCounters> counters_;
    std::vector<std::shared_ptr<ItemCells>> items_;
};

}  // namespace morvalden
