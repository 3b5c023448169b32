// Collision shapes of meshes from anywhere: positions with NaN, infinities and
// huge values, indices past the vertices, any budget. Every mesh gets a shape;
// nothing may read out of bounds, hang or crash.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/collision/collision_shape.h"
#include "core/collision/convex_hull.h"
#include "fuzz_input.h"

using namespace morvalden;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    TriangleMesh mesh;
    mesh.positions = in.points(60);
    const std::uint8_t flags = in.byte();
    const auto bound = static_cast<std::uint32_t>(mesh.positions.size()) + (flags & 1 ? 3 : 0);
    for (std::size_t i = in.below(240); i > 0; --i) mesh.indices.push_back(in.below(bound + 1));
    // Small budgets reach the reduced hull; 0 stands for 255.
    const std::uint32_t budget = flags & 2 ? in.below(300) : in.below(8);
    guarded([&] {
        const CollisionShape shape = build_collision_shape(mesh, budget);
        for (const std::uint32_t v : shape.hull_triangles)
            if (v >= shape.hull_vertices.size()) __builtin_trap();
        if (static_cast<int>(shape.kind) > 5) __builtin_trap();
    });
    guarded([&] {
        const HullMesh hull = quickhull_points(mesh.positions);
        for (const std::uint32_t v : hull.triangles)
            if (v >= hull.vertices.size()) __builtin_trap();
    });
    return 0;
}
