/*
 * Passes the scene model to the base class and holds shared handles to the face counters and item
 * cells, from which it empties results and sums up what meshing has done so far.
 */
#include "step_reader/step_document.h"

#include "core/number_text.h"

namespace morvalden {

StepDocument::StepDocument(SceneModel model, std::shared_ptr<FaceCounters> counters,
                           std::vector<std::shared_ptr<ItemCells>> items)
    : SceneModelScene(std::move(model)), counters_(std::move(counters)), items_(std::move(items))
{
}

void StepDocument::forget_meshes()
{
    // Without the second step, items_ would keep the converted results alive.
    SceneModelScene::forget_meshes();
    for (const std::shared_ptr<ItemCells>& item : items_) item->forget();
}

std::vector<std::string> StepDocument::geometry_diagnostics() const
{
    std::vector<std::string> out;
    // A zero counter adds no line. Each is loaded on its own, so relaxed order is enough.
    if (const std::uint64_t n = counters_->without_triangles.load(std::memory_order_relaxed))
        out.push_back(number_text(n) + " face(s) produced no triangles");
    if (const std::uint64_t n = counters_->budget_skipped.load(std::memory_order_relaxed))
        out.push_back(number_text(n) + " face(s) not meshed, the triangle budget was spent");
    return out;
}

std::uint64_t StepDocument::mesh_conversions() const noexcept
{
    std::uint64_t n = 0;
    for (const std::shared_ptr<ItemCells>& item : items_) n += item->mesh_conversions.load(std::memory_order_relaxed);
    return n;
}

}  // namespace morvalden
