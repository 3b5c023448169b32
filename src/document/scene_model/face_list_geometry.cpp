/*
 * Wraps the face bounds and the proxy mesher so that an empty result comes back as no value, and
 * callers need to test only the optional.
 */
#include "document/scene_model/face_list_geometry.h"

#include "core/gpu_surface/face_bounds.h"
#include "core/gpu_surface/proxy_mesh.h"
#include "core/transform.h"

namespace morvalden {

std::optional<Box3> face_list_box(const GpuFaceList& faces)
{
    std::optional<Box3> box = gpu_faces_bounds(faces, Transform{});
    if (!box || box->empty()) return std::nullopt;
    return box;
}

std::optional<TriangleMesh> face_list_proxy_mesh(const GpuFaceList& faces, std::uint32_t cells_per_side)
{
    TriangleMesh mesh = build_surface_proxy_mesh(faces, cells_per_side);
    if (mesh.indices.empty()) return std::nullopt;
    return mesh;
}

}  // namespace morvalden
