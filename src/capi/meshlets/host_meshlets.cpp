#include "capi/meshlets/host_meshlets.h"

#include <algorithm>
#include <cmath>

#include "core/index_room.h"
#include "meshlet/meshlet_dag.h"
#include "meshlet/meshlet_split.h"

namespace morvalden {

std::variant<std::vector<Meshlet>, std::string_view> build_host_meshlets(const HostMeshletInput& input)
{
    if (!input.positions || !input.indices) return "meshlets need positions and indices";
    if (input.max_triangles == 0 || input.max_vertices < 3) {
        return "a meshlet holds at least one triangle and three vertices";
    }
    // No 32-bit index reaches a vertex past this count.
    const std::size_t vertices = static_cast<std::size_t>(std::min<std::uint64_t>(input.vertex_count, kMaxIndexedCount));
    const float* const end = input.positions + vertices * 3;
    // Splits and simplification order and weld by position: a NaN or infinite
    // one has no place there.
    if (!std::all_of(input.positions, end, [](float v) { return std::isfinite(v); })) {
        return "meshlet positions must be finite";
    }
    TriangleMesh mesh;
    mesh.positions.reserve(vertices);
    for (const float* p = input.positions; p != end; p += 3) mesh.positions.push_back({p[0], p[1], p[2]});
    if (input.normals) {
        mesh.normals.reserve(vertices);
        for (const float* n = input.normals; n != input.normals + vertices * 3; n += 3) mesh.normals.push_back({n[0], n[1], n[2]});
    }
    // Indices as given: the builders leave out triangles that name no vertex.
    mesh.indices.assign(input.indices, input.indices + input.index_count);
    std::vector<Meshlet> meshlets = input.hierarchy
                                        ? build_meshlet_dag(mesh, input.max_triangles, input.max_vertices)
                                        : split_into_meshlets(mesh, input.max_triangles, input.max_vertices);
    if (meshlets.empty()) return "that mesh has no triangles to split";
    return meshlets;
}

}  // namespace morvalden
