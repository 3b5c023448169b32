#pragma once
// First partial derivatives, normals and isocurves of NURBS surfaces, and their
// packing into 32-bit floats for GPU evaluation.

#include <optional>
#include <utility>
#include <vector>

#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/vec.h"

namespace morvalden {

// (Su, Sv) at (u, v), clamped into the domain; none for an invalid surface, an
// inverted or NaN domain, or a zero weight at that place. A NaN parameter gives
// NaN vectors. Allocates nothing up to degree 15 in both directions.
std::optional<std::pair<Vec3, Vec3>> nurbs_surface_derivatives(const NurbsSurface& s, double u, double v);

// Su x Sv normalised; none where a derivative vanishes against the other, or
// where the derivatives are not numbers or too large to normalise.
std::optional<Vec3> nurbs_surface_normal_from_derivatives(const NurbsSurface& s, double u, double v);

// Unit normal, always present: retries at nudged parameters (poles), then uses
// differences of points, then (0, 0, 1). A surface without an ordered domain
// (invalid counts, knot lists too short, inverted or NaN ends) gives (0, 0, 1).
Vec3 nurbs_surface_normal(const NurbsSurface& s, double u, double v);

}  // namespace morvalden
