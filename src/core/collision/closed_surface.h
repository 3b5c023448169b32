#pragma once
// Whether a mesh encloses a volume: after welding positions closer than a
// millionth of the box diagonal, every edge is walked once in each direction.
// Used by the collision shapes to decide whether a primitive may be fitted.

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

// True when, with positions welded (each to the first earlier welded vertex
// within max(diagonal, 1e-9) * 1e-6, searched in the cells around it), the
// directed uses of every edge cancel: also for a mesh without triangles. A
// triangle that names no vertex or has an infinite or NaN corner, or a box
// diagonal that overflows, makes the mesh count as open.
bool is_closed_surface(const TriangleMesh& mesh);

}  // namespace morvalden
