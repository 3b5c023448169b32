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

class StepDocument final : public SceneModelScene {
public:
    StepDocument(SceneModel model, std::shared_ptr<FaceCounters> counters,
                 std::vector<std::shared_ptr<ItemCells>> items);

    const std::vector<Vec3>* points(NodeIndex) const override { return nullptr; }
    // Every node's cached geometry and every item's shared results; the next
    // request converts again (the face counters do not count an item twice).
    void forget_meshes() override;
    std::vector<std::string> geometry_diagnostics() const override;

    // Conversions of item meshes run so far, over all items (for tests and benchmarks).
    std::uint64_t mesh_conversions() const noexcept;
    std::size_t item_count() const noexcept { return items_.size(); }

private:
    std::shared_ptr<FaceCounters> counters_;
    std::vector<std::shared_ptr<ItemCells>> items_;
};

}  // namespace morvalden
