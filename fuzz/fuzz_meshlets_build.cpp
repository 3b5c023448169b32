// Meshlets of host arrays: any positions (NaN, huge, tiny), any indices (past
// the vertices, repeated), any caps, flat and as a hierarchy. The export must
// answer with a set that keeps its caps and links or with a message, never
// read out of bounds, hang or crash.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "morvalden/morvalden.h"

using namespace morvalden;

namespace {

// One meshlet set is built from fuzzed arrays and caps, then read back through the exported calls.
// read_back compares each meshlet with the caps given to the build, so both must receive the same
// values. A breach ends in a trap, which is not an exception and cannot be caught on the way out.
[[noreturn]] void broken() { __builtin_trap(); }

void read_back(const MorvaldenMeshlets* set, std::uint32_t max_triangles, std::uint32_t max_vertices)
{
    const std::uint32_t count = morvalden_meshlets_count(set);
    // The index one past the last meshlet is queried too, but the caps are not applied to it.
    for (std::uint32_t m = 0; m <= count; ++m) {
        const std::uint32_t v = morvalden_meshlet_vertex_count(set, m);
        const std::uint32_t t = morvalden_meshlet_triangle_count(set, m);
        const std::uint32_t c = morvalden_meshlet_child_count(set, m);
        // With a triangle cap of 0 every meshlet fails this test, so only an empty set passes.
        if (m < count && (v > max_vertices || t > max_triangles || t == 0)) broken();
        // The extra element gives data() real storage to point at when a count is 0.
        std::vector<float> positions(v * 3 + 1), normals(v * 3 + 1);
        std::vector<std::uint32_t> indices(t * 3 + 1), children(c + 1);
        morvalden_meshlet_positions(set, m, positions.data());
        morvalden_meshlet_normals(set, m, normals.data());
        morvalden_meshlet_indices(set, m, indices.data());
        morvalden_meshlet_children(set, m, children.data());
        for (std::uint32_t k = 0; k < t * 3; ++k)
            if (indices[k] >= v) broken();
        // A child must have a lower index than its parent, which rules out cycles.
        for (std::uint32_t k = 0; k < c; ++k)
            if (children[k] >= m) broken();
        (void)morvalden_meshlet_error(set, m);
        (void)morvalden_meshlet_group(set, m);
        (void)morvalden_meshlet_level(set, m);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::uint8_t flags = in.byte();
    std::vector<float> positions;
    for (const Vec3 p : in.points(120)) {
        positions.insert(positions.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    std::vector<float> normals(positions.size());
    // Normals are read even when the flag withholds them, so that bit does not shift the bytes
    // read later.
    for (float& n : normals) n = static_cast<float>(in.number());
    const std::size_t vertex_count = positions.size() / 3;
    std::vector<std::uint32_t> indices;
    const std::uint32_t bound = static_cast<std::uint32_t>(vertex_count) + (flags & 8 ? 4 : 0);
    // With 10 vertices the indices reach 10, or 14 with the flag.
    for (std::size_t i = in.below(400); i > 0; --i) indices.push_back(in.below(bound + 1));
    const std::uint32_t max_triangles = in.below(40);
    const std::uint32_t max_vertices = in.below(80);
    const float dummy = 0.0f;
    MorvaldenMeshlets* set =
        morvalden_meshlets_build(positions.empty() ? &dummy : positions.data(), flags & 1 ? normals.data() : nullptr,
                                 vertex_count, indices.data(), indices.size(), max_triangles, max_vertices, flags & 2);
    if (set) read_back(set, max_triangles, max_vertices);
    morvalden_meshlets_free(set);
    return 0;
}
