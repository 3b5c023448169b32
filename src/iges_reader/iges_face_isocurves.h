#pragma once
// The display wire of an IGES face: up to three lines of constant u and three
// of constant v (domain start, middle and, on a direction that does not close,
// end), cut to the face's loops, flattened on the surface and thinned.

#include <span>
#include <vector>

#include "core/vec.h"
#include "iges_reader/iges_faces.h"
#include "iges_reader/iges_surfaces.h"

namespace morvalden {

// Polylines of at least two points in the surface's definition space; none for
// an outer loop of fewer than three points or a plane (a plane face is drawn
// by its mesh alone). On a surface closed in a direction whose outer loop
// crosses the seam, that direction's lines are placed in the window of one
// period that starts at the loop's smallest parameter.
std::vector<std::vector<Vec3>> trimmed_surface_isocurve_polylines(const IgesSurface& surface,
                                                                  std::span<const Vec2> outer,
                                                                  std::span<const UvLoop> holes);

}  // namespace morvalden
