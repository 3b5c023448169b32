#pragma once
// A plain extrusion (no twist, no end scale) as a B-rep with exact surfaces:
// a plane for every straight profile segment, a cylinder for every circular
// arc swept at right angles to the profile plane, a linear extrusion of a
// cubic NURBS curve for every other segment, and planar caps. Each loop is a
// closed 3-D polyline of one coedge; faces share no edges or vertices.

#include <optional>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "extrusion/extrusion_profile.h"

namespace morvalden {

// Faces: the side faces in profile order (outer loop, then each hole), then
// the near cap and the far cap as the record's cap flags ask; each face is
// flagged reversed so its outward side is right for either direction of the
// sweep against the placement's z axis. None for a twisted or end-scaled
// record, a zero, infinite or NaN vector, a profile that
// extrusion_profiles_usable refuses, or an outer loop whose cap ring has at
// most two points. Polylines keep within a tenth of the chord tolerance of the
// quality, so that the tessellation at that quality closes.
std::optional<TrimmedBrep> extrusion_to_brep(const ExtrusionSolid& record, float quality);

}  // namespace morvalden
