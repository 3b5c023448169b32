/*
 * Keeps a scene's model together with the diagnostics, mesh shares and meshing counter handed in
 * at construction, and drops cached and shared meshes in one call.
 */
#include "occ_brep_reader/occ_brep_scene.h"

namespace morvalden {

OccBrepScene::OccBrepScene(SceneModel model, std::shared_ptr<const OccMeshDiagnostics> diagnostics,
                           std::vector<std::shared_ptr<OccShapeMeshShare>> shares,
                           std::shared_ptr<const std::atomic<std::uint64_t>> meshings)
    : SceneModelScene(std::move(model)),
      diagnostics_(std::move(diagnostics)),
      shares_(std::move(shares)),
      meshings_(std::move(meshings))
{
}

void OccBrepScene::forget_meshes()
{
    SceneModelScene::forget_meshes();
    // Entries are dereferenced unchecked, so shares_ must hold no null.
    for (const std::shared_ptr<OccShapeMeshShare>& share : shares_) share->forget();
}

}  // namespace morvalden
