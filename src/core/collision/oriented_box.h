#pragma once
// The oriented bounding box of a mesh whose axes are the principal directions
// of its surface: the eigenvectors of the area-weighted covariance of the
// triangles, by cyclic Jacobi rotations.
//   C. G. J. Jacobi, "Ueber ein leichtes Verfahren die in der Theorie der Saecularstoerungen vorkommenden Gleichungen numerisch aufzuloesen", 1846.

#include <array>

#include "core/mesh/triangle_mesh.h"
#include "core/vec.h"

namespace morvalden {

struct OrientedBox {
    // Unit, right-handed, in the order of falling variance.
    std::array<Vec3, 3> axes{Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0}, Vec3{0.0, 0.0, 1.0}};
    Vec3 centre;
    Vec3 half_extents;  // along axes 0, 1, 2

    friend bool operator==(const OrientedBox&, const OrientedBox&) = default;
};

// Triangles that name no vertex, or whose area is not a positive finite
// number, do not weigh. With no weight the box is the point at the origin with
// axes x, y and z. Otherwise it encloses every finite position, used by a
// triangle or not; a covariance that overflows gives the axes x, y and z.
OrientedBox principal_oriented_box(const TriangleMesh& mesh);

}  // namespace morvalden
