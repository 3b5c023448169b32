#pragma once
// Meshlets of a mesh the host passes as plain arrays: the checks of
// morvalden_meshlets_build and the mesh it hands to the builders. The result
// belongs to the host's handle and depends on no document.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "meshlet/meshlet.h"

namespace morvalden {

struct HostMeshletInput {
    const float* positions = nullptr;  // three per vertex
    const float* normals = nullptr;    // three per vertex, or null
    std::size_t vertex_count = 0;
    const std::uint32_t* indices = nullptr;
    std::size_t index_count = 0;
    std::uint32_t max_triangles = 0;
    std::uint32_t max_vertices = 0;
    bool hierarchy = false;
};

// The meshlets (flat, or the hierarchy of simplified groups), or the message
// for the host: missing arrays, caps that hold no triangle, a position that is
// infinite or NaN, or no triangle to split. Triangles naming a vertex past the
// count are left out; vertices past what a 32-bit index can name are never
// read.
std::variant<std::vector<Meshlet>, std::string_view> build_host_meshlets(const HostMeshletInput& input);

}  // namespace morvalden
