// Exchange-file bytes parsed, bound to the built-in schemas, then every
// representation item turned into a B-rep and every wireframe representation
// into curve segments; also every instance read as a curve and as a surface.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "express/binding/schema_binding.h"
#include "step_file/instance_queries.h"
#include "step_file/step_parser.h"
#include "step_geometry/step_curve.h"
#include "step_geometry/step_faces.h"
#include "step_geometry/step_items.h"
#include "step_geometry/step_surface.h"
#include "step_geometry/step_units.h"
#include "support/step_item_sweep.h"

namespace {

// Items may legitimately place millions of faces; converting that many per
// input would only measure time, so the fuzzer converts the first ones.
constexpr std::size_t kFacesPerItem = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvalden;
    StepParseResult parsed = parse_step_bytes(std::span<const std::uint8_t>(data, size));
    auto* model = std::get_if<StepModel>(&parsed);
    if (!model) return 0;
    if (bind_schema(*model, test::builtin_step_registry()).error) return 0;
    (void)resolve_length_unit(*model);
    PlaneAngleFactor angle(*model);
    for (std::uint32_t i = 0; i < model->instances.size() && i < 20000; ++i) {
        const InstanceRef ref{model, i};
        (void)read_step_curve(ref, angle);
        (void)read_face_surface(ref, Transform{}, angle);
    }
    for (const auto& entry : test::step_representation_items(*model)) {
        std::vector<PlacedFace> faces;
        collect_representation_faces(*model, entry.item_id, Transform{}, 0, faces);
        if (faces.size() > kFacesPerItem) faces.resize(kFacesPerItem);
        if (!faces.empty()) (void)read_step_faces_into_brep(*model, faces);
        (void)collect_wireframe_curves(*model, entry.representation_id);
    }
    return 0;
}
