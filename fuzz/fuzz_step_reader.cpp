// The whole STEP read, from bytes to the node tree, then every node's mesh,
// isocurves, surfaces, B-rep and triangle estimate. Broken input must end in a
// failure message or a shorter document, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <span>

#include "express/registry/schema_registry.h"
#include "fuzz_input.h"
#include "step_reader/step_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const morvalden::SchemaRegistry schemas = morvalden::schema_registry_with_builtins();
    const bool colors = size > 0 && (data[0] & 1) != 0;
    morvalden::ReadResult result;
    morvalden::guarded([&] {
        result = morvalden::read_step_document(std::span<const std::uint8_t>(data, size), schemas, false, colors);
    });
    auto* scene = std::get_if<morvalden::LoadedScene>(&result);
    if (!scene) return 0;
    for (std::size_t n = 0; n < scene->nodes.size(); ++n) {
        morvalden::guarded([&] {
            (void)scene->scene->node_mesh(n);
            (void)scene->scene->isocurve_beziers(n);
            (void)scene->scene->surfaces(n);
            (void)scene->scene->brep(n);
            (void)scene->scene->triangle_estimate(n);
            (void)scene->scene->bounds(n);
        });
    }
    (void)scene->scene->geometry_diagnostics();
    return 0;
}
