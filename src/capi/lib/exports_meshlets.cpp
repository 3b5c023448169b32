// Meshlets of host meshes: the handle and its accessors.

#include <algorithm>
#include <variant>
#include <vector>

#include "capi/lib/boundary.h"
#include "capi/meshlets/host_meshlets.h"

using namespace morvalden;

// The handle behind MorvaldenMeshlets: immutable once built.
struct MorvaldenMeshlets {
    // Filled by morvalden_meshlets_build. A meshlet's position in this list is the number by which
    // the host names it.
    std::vector<Meshlet> meshlets;
};

namespace {

// Turns a null set or a position past the end into null, so the accessors that return a number
// answer 0 and those that copy write nothing.
const Meshlet* meshlet_at(const MorvaldenMeshlets* set, std::uint32_t meshlet) noexcept
{
    if (!set || meshlet >= set->meshlets.size()) return nullptr;
    return &set->meshlets[meshlet];
}

std::uint32_t count_of(std::size_t n) noexcept { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); }

// Writes x, y and z in a row, so 64 vectors fill 192 floats. The room in out cannot be checked
// here; the caller must have sized it beforehand.
void write_vec3s(const std::vector<Vec3>& from, float* out) noexcept
{
    for (const Vec3 v : from) {
        *out++ = static_cast<float>(v.x);
        *out++ = static_cast<float>(v.y);
        *out++ = static_cast<float>(v.z);
    }
}

}  // namespace

extern "C" {

MorvaldenMeshlets* morvalden_meshlets_build(const float* positions, const float* normals, size_t vertex_count,
                                            const uint32_t* indices, size_t index_count, uint32_t max_triangles,
                                            uint32_t max_vertices, int hierarchy)
{
    return guarded("meshlets_build", static_cast<MorvaldenMeshlets*>(nullptr), [&]() -> MorvaldenMeshlets* {
        auto built = build_host_meshlets(
            {positions, normals, vertex_count, indices, index_count, max_triangles, max_vertices, hierarchy != 0});
        // The build yields either a message or the meshlets. A message goes to the last error, and
        // the host gets null.
        if (const std::string_view* message = std::get_if<std::string_view>(&built)) {
            set_last_error(*message);
            return nullptr;
        }
        // The list is moved into the handle, not copied. The host owns the handle until
        // morvalden_meshlets_free.
        return new MorvaldenMeshlets{std::move(std::get<std::vector<Meshlet>>(built))};
    });
}

uint32_t morvalden_meshlets_count(const MorvaldenMeshlets* meshlets)
{
    return meshlets ? count_of(meshlets->meshlets.size()) : 0;
}

// Null is allowed, because delete ignores it.
void morvalden_meshlets_free(MorvaldenMeshlets* meshlets) { delete meshlets; }

uint32_t morvalden_meshlet_vertex_count(const MorvaldenMeshlets* meshlets, uint32_t meshlet)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    return m ? count_of(m->mesh.positions.size()) : 0;
}

uint32_t morvalden_meshlet_triangle_count(const MorvaldenMeshlets* meshlets, uint32_t meshlet)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    // Three indices make one triangle, so 372 indices count as 124.
    return m ? count_of(m->mesh.indices.size() / 3) : 0;
}

uint32_t morvalden_meshlet_child_count(const MorvaldenMeshlets* meshlets, uint32_t meshlet)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    return m ? count_of(m->children.size()) : 0;
}

uint32_t morvalden_meshlet_group(const MorvaldenMeshlets* meshlets, uint32_t meshlet)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    // 0 is also the answer for a meshlet that does not exist, so the host keeps its numbers below
    // morvalden_meshlets_count.
    return m ? m->group : 0;
}

uint32_t morvalden_meshlet_level(const MorvaldenMeshlets* meshlets, uint32_t meshlet)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    return m ? m->level : 0;
}

float morvalden_meshlet_error(const MorvaldenMeshlets* meshlets, uint32_t meshlet)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    return m ? static_cast<float>(m->error) : 0.0f;
}

void morvalden_meshlet_positions(const MorvaldenMeshlets* meshlets, uint32_t meshlet, float* out)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    // out needs three floats for each vertex that morvalden_meshlet_vertex_count reports.
    if (m && out) write_vec3s(m->mesh.positions, out);
}

void morvalden_meshlet_normals(const MorvaldenMeshlets* meshlets, uint32_t meshlet, float* out)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    // Normals are written only when there is exactly one per position, so a buffer sized by the
    // vertex count fits. Otherwise out stays as it was, and no return value tells the host.
    if (m && out && !m->mesh.positions.empty() && m->mesh.normals.size() == m->mesh.positions.size()) {
        write_vec3s(m->mesh.normals, out);
    }
}

void morvalden_meshlet_indices(const MorvaldenMeshlets* meshlets, uint32_t meshlet, uint32_t* out)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    // Copies the whole index list, so out needs three entries for each triangle.
    if (m && out) std::copy(m->mesh.indices.begin(), m->mesh.indices.end(), out);
}

void morvalden_meshlet_children(const MorvaldenMeshlets* meshlets, uint32_t meshlet, uint32_t* out)
{
    const Meshlet* m = meshlet_at(meshlets, meshlet);
    // out needs as many entries as morvalden_meshlet_child_count reports.
    if (m && out) std::copy(m->children.begin(), m->children.end(), out);
}

}  // extern "C"
