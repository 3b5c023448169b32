/*
 * Both functions ignore their arguments and return nullopt, whatever faces the list holds.
 */
#include "core/scene_model/face_list_geometry.h"

namespace morvalden {

std::optional<Box3> face_list_box(const GpuFaceList&) { return std::nullopt; }

std::optional<TriangleMesh> face_list_proxy_mesh(const GpuFaceList&, std::uint32_t) { return std::nullopt; }

}  // namespace morvalden
