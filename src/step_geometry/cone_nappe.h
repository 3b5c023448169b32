#pragma once
// A conical surface is a double cone: past its apex, where r + v tan(a) turns
// negative, the same formula reaches the second nappe on the far side of the
// axis. Exporters do place faces there (a countersunk screw head whose cone
// was defined from the shank), and the rest of the pipeline works with the
// nappe where the radius is positive: it inverts a point by its angle about
// the axis and takes the normal as pointing away from it on the positive side.
// A face that lies wholly on the far nappe is moved onto the same points
// described as a positive-radius cone.

#include <span>
#include <vector>

#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// True when no boundary point is on the positive side of the apex and at least
// one is clearly on the far side.
bool cone_face_on_far_nappe(const Surface::Cone& cone, std::span<const std::vector<Vec3>* const> polylines);

// The far nappe as a cone of its own: the apex mirrored origin, x and z
// reversed, the same radius and semi-angle. Its point (-u, 2 v_apex - v) is the
// original's (u, v), and its normal there is the original's
// derivative-cross-product normal, so a face keeps its sense.
Surface::Cone far_nappe_cone(const Surface::Cone& cone);

}  // namespace morvalden
