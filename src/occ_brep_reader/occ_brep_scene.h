#pragma once
// A read .brep file behind the document layer's Scene: the shared model
// record's answers, plus the faces meshing had to leave out (known only once
// a node is meshed, so read when asked for) and the unplaced meshes of shapes
// that several nodes place.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "occ_brep_reader/occ_brep_node_builders.h"
#include "occ_brep_reader/occ_shape_mesh_share.h"
#include "document/scene_model/scene_model_scene.h"

namespace morvalden {

class OccBrepScene final : public SceneModelScene {
public:
    OccBrepScene(SceneModel model, std::shared_ptr<const OccMeshDiagnostics> diagnostics,
                 std::vector<std::shared_ptr<OccShapeMeshShare>> shares,
                 std::shared_ptr<const std::atomic<std::uint64_t>> meshings);

    std::vector<std::string> geometry_diagnostics() const override { return diagnostics_->messages(); }
    // Every node's cached geometry and the shared meshes' state: the next
    // requests share one mesh per shape again.
    void forget_meshes() override;

    // The B-reps tessellated so far, failed ones included (for tests and benchmarks).
    std::uint64_t brep_meshings() const noexcept { return meshings_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<const OccMeshDiagnostics> diagnostics_;
    std::vector<std::shared_ptr<OccShapeMeshShare>> shares_;
    std::shared_ptr<const std::atomic<std::uint64_t>> meshings_;
};

}  // namespace morvalden
