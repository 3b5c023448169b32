// The whole IGES read, from bytes to the document, then everything each node
// hands out on request: the mesh of every surface node, its triangle
// estimate, B-rep and isocurves, and the bounds of every node. Broken input
// must end in a failure message or a node without geometry, never a crash or
// a hang.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.h"
#include "iges_reader/iges_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    morvalden::ReadResult read = morvalden::read_iges_document(std::span<const std::uint8_t>(data, size));
    auto* loaded = std::get_if<morvalden::LoadedScene>(&read);
    if (!loaded) return 0;
    const morvalden::Scene& scene = *loaded->scene;
    for (morvalden::NodeIndex i = 0; i < loaded->nodes.size(); ++i) {
        morvalden::guarded([&] {
            (void)scene.triangle_estimate(i);
            (void)scene.node_mesh(i);
            (void)scene.brep(i);
            (void)scene.isocurve_beziers(i);
            (void)scene.curve_beziers(i);
            (void)scene.bounds(i);
        });
    }
    return 0;
}
