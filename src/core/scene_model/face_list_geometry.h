#pragma once
// What the shared model record derives from a node's packed faces: their box and
// a coarse proxy mesh.
//
// SEAM: these answer none until the GPU face record carries its surface and
// trimming loops; the face packing work replaces both bodies with the face
// bounds and the proxy mesher. The model record's rules around them (which
// list is asked, when a box passes on to the next rule) are already in place.

#include <cstdint>
#include <optional>

#include "core/bounds.h"
#include "core/mesh/triangle_mesh.h"
#include "core/scene/scene_types.h"

namespace morvalden {

// The box of the faces under the identity transform; none when it is empty.
std::optional<Box3> face_list_box(const GpuFaceList& faces);

// The proxy mesh of the faces with n cells per face side; none without triangles.
std::optional<TriangleMesh> face_list_proxy_mesh(const GpuFaceList& faces, std::uint32_t cells_per_side);

}  // namespace morvalden
