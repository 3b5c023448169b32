#pragma once
// The display lines of an extrusion: its feature edges (loop outlines at both
// ends and a line along the sweep at every profile corner, following scale
// and twist) and the iso-lines of its smooth walls (rings at both ends and
// between, and a few lines along the sweep spread over the smooth points;
// translations only). Closed rings repeat their first point.

#include <cstdint>
#include <vector>

#include "extrusion/extrusion_profile.h"

namespace morvalden {

using Polyline3 = std::vector<Vec3>;

// A corner line is sampled along the sweep until it follows a twisted helix
// within the chord tolerance of the quality on the extrusion's size. Nothing
// for a profile that extrusion_profiles_usable refuses.
std::vector<Polyline3> extrusion_edges(const ExtrusionSolid& record, float quality);

// `intermediate_rings` rings between the two end rings of every loop (as
// stored) that has smooth points, and intermediate_rings x (its smooth turning
// in quarter turns, at least 1) lines, at least 2. Polygonal loops give
// nothing; so does a profile that extrusion_profiles_usable refuses.
std::vector<Polyline3> extrusion_isocurves(const ExtrusionSolid& record, std::uint64_t intermediate_rings);

}  // namespace morvalden
