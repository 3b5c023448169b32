// The whole .brep read, from bytes to the node tree with its B-reps, plus the
// meshes of stored triangulations and the edge segments of each B-rep node,
// and the mesh of each B-rep node of a few faces (the face mesher at its
// lengths; larger ones would slow every run). Broken input must end in a
// failure message, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <span>

#include "occ_brep_reader/occ_brep_model.h"
#include "occ_brep_reader/occ_brep_node_builders.h"
#include "occ_brep_reader/occ_node_mesh.h"
#include "occ_brep_reader/occ_shape_brep.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto result = morvalden::read_occ_brep_model(std::span<const std::uint8_t>(data, size));
    auto* model = std::get_if<morvalden::OccBrepModel>(&result);
    if (!model) return 0;
    for (const morvalden::OccDocumentNode& node : model->nodes) {
        morvalden::guarded([&] {
            if (const auto* t = std::get_if<morvalden::OccTriangulationGeometry>(&node.geometry)) {
                (void)morvalden::mesh_from_triangulation(*model->file, t->triangulation, node.placement);
            } else if (const auto* b = std::get_if<morvalden::OccBrepGeometry>(&node.geometry)) {
                (void)morvalden::occ_edge_curve_beziers(*model->file, node.shape);
                (void)morvalden::place_occ_brep(b->brep, node.placement);
                constexpr std::size_t kMeshedFacesAtMost = 16;
                if (b->brep->faces.size() <= kMeshedFacesAtMost) {
                    (void)morvalden::mesh_occ_brep_node(*model->file, node.shape, *b->brep, node.placement,
                                                        [&] { return morvalden::occ_brep_mesh_lengths(b->size()); });
                }
            }
        });
    }
    return 0;
}
