#pragma once
// What the shared model record derives from a node's packed faces: their box
// (the face bounds under the identity transform) and a coarse proxy mesh (the
// proxy mesher, whose cells per side are capped).

#include <cstdint>
#include <optional>

#include "core/bounds.h"
#include "core/mesh/triangle_mesh.h"
#include "document/scene/scene_types.h"

namespace morvalden {

// The box of the faces under the identity transform; none when it is empty.
std::optional<Box3> face_list_box(const GpuFaceList& faces);

// The proxy mesh of the faces with n cells per face side; none without triangles.
std::optional<TriangleMesh> face_list_proxy_mesh(const GpuFaceList& faces, std::uint32_t cells_per_side);

}  // namespace morvalden
